#include "firmware/FirmwareVersion.h"

#include <cstddef>
#include <utility>

namespace firmware {

namespace {

// Positions counted from 0: the file name carries its version in characters 9 and 10, the
// identification text the device software's in 20 and 21 and the LAN driver's last digit in 7.
constexpr std::size_t kNameTens = 8;
constexpr std::size_t kNameUnits = 9;
constexpr std::size_t kMinNameLength = kNameUnits + 1;
constexpr std::size_t kIdentLanDigit = 6;
constexpr std::size_t kIdentTens = 19;
constexpr std::size_t kIdentUnits = 20;
constexpr std::size_t kMinIdentLength = kIdentUnits + 1;

// Firmware from version 9 on needs LAN driver 3 or later, and older firmware needs an older one.
constexpr int kFirstFirmwareForNewLan = 9;

SoftwareCheck fail(std::string text) {
  SoftwareCheck check;
  check.error = std::move(text);
  return check;
}

}  // namespace

std::optional<int> versionNumber(char tens, char units) {
  if (units < '0' || units > '9') return std::nullopt;
  return (units - '0') + (tens == '1' ? 10 : 0);
}

bool isSoftwareExtension(std::string_view ext) { return ext == ".ZQP" || ext == ".zqp"; }

bool isLanExtension(std::string_view ext) { return ext == ".BIN" || ext == ".bin"; }

SoftwareCheck checkSoftwareFile(std::string_view fileName, std::string_view identText) {
  if (fileName.size() < kMinNameLength) {
    return fail(
        "The file name is too short: it needs at least 10 characters, the 9th and 10th giving "
        "the firmware version.");
  }
  if (identText.size() < kMinIdentLength) {
    return fail(
        "The device has not reported its versions yet: press \"Synchronize\" and try again.");
  }
  const std::optional<int> fileVersion = versionNumber(fileName[kNameTens], fileName[kNameUnits]);
  if (!fileVersion) {
    return fail(
        "The file name's 10th character is not a decimal digit, so the file's firmware version "
        "cannot be read.");
  }
  const std::optional<int> deviceVersion =
      versionNumber(identText[kIdentTens], identText[kIdentUnits]);
  if (!deviceVersion) {
    return fail(
        "The device's software version does not end in a decimal digit, so it cannot be compared "
        "with the file's.");
  }

  SoftwareCheck check;
  if (*deviceVersion > *fileVersion) check.questions.emplace_back(kOlderFirmwareQuestion);
  // Compared by character code, as the text shows a hex digit.
  const auto lanDigit = static_cast<unsigned char>(identText[kIdentLanDigit]);
  if (*fileVersion < kFirstFirmwareForNewLan && lanDigit > '2') {
    check.questions.emplace_back(kNeedsNewFirmwareQuestion);
  } else if (*fileVersion >= kFirstFirmwareForNewLan && lanDigit < '3') {
    check.questions.emplace_back(kNeedsNewLanDriverQuestion);
  }
  return check;
}

}  // namespace firmware
