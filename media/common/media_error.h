// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace media {

// Every failure of the media layer that a user should read: our own words, the system's reason
// and the file name part, ready to be shown as it is.
class MediaError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text thrown by play(), stop(), rewind() and trackLength() when the player holds no open file.
inline constexpr const char* kNoDeviceOpen = "No MCI device open";

} // namespace media
