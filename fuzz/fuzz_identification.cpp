// The identification text of any 8-byte record, and the firmware checks that read it, on that
// text and on arbitrary ones. Bytes 0-7: the record; byte 8: k, then a file name of k bytes;
// the rest: an arbitrary identification text.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "SoftwareCheckModel.h"
#include "firmware/FirmwareVersion.h"
#include "link/Identification.h"

namespace {

// Upper-case hex, at least `digits` wide.
std::string hex(std::uint32_t value, int digits) {
  std::string text;
  do {
    text.insert(text.begin(), "0123456789ABCDEF"[value & 15]);
    value >>= 4;
  } while (value != 0);
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

std::string_view text(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

void expectExtensionChecks(std::string_view ext) {
  if (firmware::isSoftwareExtension(ext) != (ext == ".ZQP" || ext == ".zqp")) __builtin_trap();
  if (firmware::isLanExtension(ext) != (ext == ".BIN" || ext == ".bin")) __builtin_trap();
}

void expectVersion(char tens, char units) {
  const std::optional<int> got = firmware::versionNumber(tens, units);
  const int want = fuzzmodel::version(tens, units);
  if (got.has_value() != (want >= 0) || (got && *got != want)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  FuzzInput in(input, size);
  const std::vector<std::uint8_t> record = in.take(8);
  if (record.size() < 8) return 0;
  const std::vector<std::uint8_t> name = in.take(in.byte());
  const std::vector<std::uint8_t> other = in.rest();

  // The record in a buffer of exactly 8 bytes: a read past it is caught.
  const std::string id = identificationText(record.data());
  const std::uint8_t lan = record[1];
  const std::uint16_t model = static_cast<std::uint16_t>(record[4] | record[5] << 8);
  const auto software = static_cast<std::int16_t>(record[6] | record[7] << 8);
  const std::string want = "LAN V" + hex(lan, 2) + "; ZAQ" + hex(model, 4) + " V" +
                           hex(static_cast<std::uint32_t>(static_cast<std::int32_t>(software)), 3);
  if (id != want || identificationText(lan, model, software) != want) __builtin_trap();
  const std::size_t length = software < 0 ? 26 : software < 0x1000 ? 21 : 22;
  if (id.size() != length || id[6] != hex(lan & 15, 1)[0]) __builtin_trap();
  if (software >= 0 && software < 0x1000 &&
      (id[19] != hex((software >> 4) & 15, 1)[0] || id[20] != hex(software & 15, 1)[0]))
    __builtin_trap();

  const std::string_view file = text(name);
  const std::string_view arbitrary = text(other);
  fuzzmodel::expectSoftwareCheck(file, id);
  fuzzmodel::expectSoftwareCheck(file, arbitrary);
  const std::size_t dot = file.rfind('.');
  expectExtensionChecks(dot == std::string_view::npos ? std::string_view{} : file.substr(dot));
  expectExtensionChecks(arbitrary);
  for (std::size_t i = 0; i + 1 < arbitrary.size() && i < 64; ++i)
    expectVersion(arbitrary[i], arbitrary[i + 1]);
  return 0;
}
