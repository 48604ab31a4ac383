// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace board {

// The application title: it captions plain message boxes and the error box.
inline constexpr const char* kApplicationTitle = "Tobermix 0.3.0.7 beta";
// The program's name in window captions: "NAME - " is put in front of it once a list is in use.
inline constexpr const char* kProgramCaption = "Tobermix v. 0.3 beta";
inline constexpr const char* kCopyrightNotice = "\u00a9 2026 The Tobermix Project";
inline constexpr const char* kMakerName = "The Tobermix Project";
inline constexpr const char* kWebAddress = "https://github.com/tobermix/tobermix";

} // namespace board
