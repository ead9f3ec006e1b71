/*
 * Turns free text into a file stem in two separate steps: safeFileStem replaces and trims
 * characters, and FileStemSet::claim makes a stem distinct from those it handed out before. The
 * device-name check and the set compare text through the same case folding. claim does no cleaning
 * of its own, so a stem goes through safeFileStem first.
 */
#include "recorder/FileNames.h"

namespace recorder {
namespace {

bool isForbidden(char16_t c) {
  if (c < 0x20 || c == 0x7f || (c >= 0x80 && c <= 0x9f)) return true;
  return std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos;
}

// Lower case for the letters a device name can hold (Windows-1252); what Windows folds too.
char16_t folded(char16_t c) {
  // 0xD7 is the multiplication sign and has no lower case; the others do, 0x20 higher: 0xC4 gives
  // 0xE4.
  if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  switch (c) {
    case 0x0160:
      return 0x0161;  // Š
    case 0x0152:
      return 0x0153;  // Œ
    case 0x017D:
      return 0x017E;  // Ž
    case 0x0178:
      return 0x00FF;  // Ÿ
    default:
      return c;
  }
}

std::u16string foldedText(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) c = folded(c);
  return out;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (also with the superscript digits ¹ ² ³).
bool isReservedDeviceName(std::u16string_view base) {
  while (!base.empty() && base.back() == u' ') base.remove_suffix(1);
  const std::u16string f = foldedText(base);
  for (const std::u16string_view word : {u"con", u"prn", u"aux", u"nul"}) {
    if (f == word) return true;
  }
  if (f.size() != 4 || (f.compare(0, 3, u"com") != 0 && f.compare(0, 3, u"lpt") != 0)) return false;
  const char16_t digit = f[3];
  return (digit >= u'1' && digit <= u'9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3;
}

void trimEnd(std::u16string& text) {
  while (!text.empty() && (text.back() == u' ' || text.back() == u'.')) text.pop_back();
}

}  // namespace

std::u16string safeFileStem(std::u16string_view name) {
  std::u16string stem;
  stem.reserve(name.size());
  for (const char16_t c : name) stem += isForbidden(c) ? u'_' : c;
  const std::size_t first = stem.find_first_not_of(u' ');
  stem.erase(0, first == std::u16string::npos ? stem.size() : first);
  if (stem.size() > kMaxFileStem) stem.resize(kMaxFileStem);
  // Trims after the cut, which can itself leave a space or dot at the end.
  trimEnd(stem);
  if (!stem.empty() && stem.front() == u'.') stem.front() = u'_';
  // Only the part before the first dot counts: "con.txt" becomes "con_.txt", and "nul" becomes
  // "nul_".
  const std::size_t dot = stem.find(u'.');
  if (isReservedDeviceName(std::u16string_view(stem).substr(0, dot)))
    stem.insert(dot == std::u16string::npos ? stem.size() : dot, u"_");
  return stem;
}

std::u16string FileStemSet::claim(const std::u16string& stem) {
  std::u16string candidate = stem;
  // The set stores the folded form while the caller keeps its own case: after "Abc", claiming
  // "ABC" returns "ABC_2". Numbers already taken are skipped.
  for (int n = 2; !taken_.insert(foldedText(candidate)).second; ++n) {
    const std::string number = std::to_string(n);
    candidate = stem + u'_' + std::u16string(number.begin(), number.end());
  }
  return candidate;
}

}  // namespace recorder
