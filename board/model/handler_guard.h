// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <exception>
#include <functional>

namespace board {

class Prompts;

// Thrown to end a handler quietly: the guard shows nothing for it.
class SilentAbort : public std::exception {
public:
    const char* what() const noexcept override { return "aborted"; }
};

// The error box's text: the message with "." appended unless it already ends in "." or in a
// character ordered before it.
QString errorBoxText(const QString& message);

// Runs an event handler so that no exception reaches Qt's event loop: whatever escapes it is
// shown in the error box and the program goes on, with state already changed left changed.
void guarded(Prompts& prompts, const std::function<void()>& handler);

} // namespace board
