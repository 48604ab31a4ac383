// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace shell {

// Starts the program: the application object, the windows in their order, the message loop.
int runTobermix(int argc, char** argv);

} // namespace shell
