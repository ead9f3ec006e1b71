// A plain model of the software file's checks against the device's versions, for the fuzz
// targets that compare firmware::checkSoftwareFile with it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "firmware/FirmwareVersion.h"

namespace fuzzmodel {

// -1 when the units character is no decimal digit.
inline int version(char tens, char units) {
  if (units < '0' || units > '9') return -1;
  return units - '0' + (tens == '1' ? 10 : 0);
}

struct Check {
  bool error = false;
  std::vector<std::string> questions;
};

// The file's version is in name characters 9 and 10 (from 1), the device's in identification
// characters 20 and 21, the LAN driver's second digit in character 7.
inline Check checkSoftware(std::string_view name, std::string_view ident) {
  Check check;
  if (name.size() < 10 || ident.size() < 21) {
    check.error = true;
    return check;
  }
  const int file = version(name[8], name[9]);
  const int device = version(ident[19], ident[20]);
  if (file < 0 || device < 0) {
    check.error = true;
    return check;
  }
  if (device > file) check.questions.emplace_back(firmware::kOlderFirmwareQuestion);
  const auto lan = static_cast<unsigned char>(ident[6]);
  if (file < 9 && lan > '2') check.questions.emplace_back(firmware::kNeedsNewFirmwareQuestion);
  if (file >= 9 && lan < '3') check.questions.emplace_back(firmware::kNeedsNewLanDriverQuestion);
  return check;
}

// Traps unless the library's answer matches the model's.
inline void expectSoftwareCheck(std::string_view name, std::string_view ident) {
  const firmware::SoftwareCheck got = firmware::checkSoftwareFile(name, ident);
  const Check want = checkSoftware(name, ident);
  if (got.error.empty() == want.error) __builtin_trap();
  if (want.error && !got.questions.empty()) __builtin_trap();
  if (got.questions != want.questions) __builtin_trap();
}

}  // namespace fuzzmodel
