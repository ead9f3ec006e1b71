// Names of files made from a recording's own name: valid, and the same file, on Linux and on
// Windows, and distinct within one copy even where the file system ignores case.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace recorder {

// Longest stem kept, in UTF-16 units: leaves room for a "_N" suffix and an extension within the
// 255 units a Windows file name may have.
inline constexpr std::size_t kMaxFileStem = 200;

// `name` as the stem of a file name (the extension follows it): control characters and
// <>:"/\|?* become '_', leading spaces and trailing spaces and dots go, a leading dot becomes '_'
// (no hidden file), and a name Windows reserves for a device (CON, PRN, AUX, NUL, COM1-9, LPT1-9,
// in any case, also before an extension) gets a '_' after it. Empty when nothing is left.
std::u16string safeFileStem(std::u16string_view name);

// The stems handed out within one run: a stem taken before (ignoring case, as Windows and macOS
// do) comes back with "_2", "_3" … added.
class FileStemSet {
 public:
  std::u16string claim(const std::u16string& stem);

 private:
  std::set<std::u16string> taken_;  // folded to lower case
};

}  // namespace recorder
