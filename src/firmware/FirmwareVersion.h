// Checks a firmware file against the versions the device reported, before anything is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace firmware {

// The value is the first byte of the upload's announcement.
enum class UploadKind : std::uint8_t { Software = 12, Lan = 9 };

// Version from two characters: units as a decimal digit, +10 when tens is exactly '1'.
// nullopt when units is not a decimal digit.
std::optional<int> versionNumber(char tens, char units);

bool isSoftwareExtension(std::string_view ext);  // exactly ".ZQP" or ".zqp" (".Zqp" refused)
bool isLanExtension(std::string_view ext);       // exactly ".BIN" or ".bin"

inline constexpr std::string_view kOlderFirmwareQuestion =
    "File contains older firmware than installed, do you really want to install the old version "
    "(could drive the Vozore unaccessible)?";
inline constexpr std::string_view kNeedsNewFirmwareQuestion =
    "File contains old firmware not compatible with newer LAN driver, please install firmware "
    "Vx09 or higher! Continue?";
inline constexpr std::string_view kNeedsNewLanDriverQuestion =
    "Firmware is not compatible with old LAN driver, please install LAN driver V03 or higher "
    "first! Continue?";

struct SoftwareCheck {
  std::string error;                   // non-empty: stop with this information text, nothing asked
  std::vector<std::string> questions;  // confirmation texts, in order; each must be answered Yes
};

// fileName: the file name with extension, no directory (8-bit text). identText: the whole
// identification text of the device. The extension is not looked at here: the caller checks it
// first with isSoftwareExtension.
SoftwareCheck checkSoftwareFile(std::string_view fileName, std::string_view identText);

}  // namespace firmware
