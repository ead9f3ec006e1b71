// The values the program itself puts into an operation's Busy and DeviceState (the form's
// names), kept apart from the device's own codes in Wire.h, so that a loop reads as what it
// waits for. Some share a device code's number because the same text reports them.
#pragma once

#include <cstdint>

namespace verdict {

// Busy
inline constexpr std::uint8_t kDone = 0;     // the operation waits for nothing more
inline constexpr std::uint8_t kWaiting = 1;  // the operation waits for the device

// DeviceState
inline constexpr std::int32_t kAwaitingAnswer = -1;  // a command went out, no answer yet
// The upload: the announcement was not answered by the factory image, or its memory clearing
// never ended. Both are reported as the device's refusal 4.
inline constexpr std::int32_t kUploadNotTaken = 4;
inline constexpr std::int32_t kUploadClearingEndless = 4;
// The scan: all its columns arrived; ended by the link (lost, timed out), or by a column record
// that does not fit the area asked for.
inline constexpr std::int32_t kScanComplete = 0;
inline constexpr std::int32_t kScanInterrupted = 5;
inline constexpr std::int32_t kScanBadColumn = 6;

}  // namespace verdict
