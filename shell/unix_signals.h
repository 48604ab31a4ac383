// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace shell {

// Ends the event loop normally on SIGTERM and SIGINT, from the loop's own thread.
void quitOnTerminationSignals();

} // namespace shell
