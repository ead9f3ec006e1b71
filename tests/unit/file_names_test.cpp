// File names made from recordings' own names: valid on Linux and Windows, distinct in one run.
#include <gtest/gtest.h>

#include <string>

#include "recorder/FileNames.h"

namespace {

// Encodes each UTF-16 unit on its own, so a surrogate pair would come out as two three-byte
// sequences; the names here need none. U+20AC, for example, gives E2 82 AC.
std::string utf8(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

TEST(SafeFileStem, KeepsOrdinaryNamesAndMendsTheRest) {
  struct Case {
    std::u16string name;
    std::u16string stem;
  };
  // In "../../etc/passwd" the slashes and the leading dot become underscores while the inner dots
  // stay, which gives "_._.._etc_passwd".
  const Case cases[] = {
      {u"Messung_01", u"Messung_01"},
      {u"Überprüfung €", u"Überprüfung €"},
      {u"a<b>c:d\"e/f\\g|h?i*j", u"a_b_c_d_e_f_g_h_i_j"},
      {u"../../etc/passwd", u"_._.._etc_passwd"},
      {u"tab\there\nnl\x7f\x9d", u"tab_here_nl__"},
      {u"  Nacht. . ", u"Nacht"},
      {u".hidden", u"_hidden"},
      {u"...", u""},
      {u" ", u""},
      {u"", u""},
      // Windows' device names, in any case, alone or before an extension, also with spaces.
      {u"CON", u"CON_"},
      {u"con", u"con_"},
      {u"Nul.txt", u"Nul_.txt"},
      {u"aux .x", u"aux _.x"},
      {u"COM1", u"COM1_"},
      {u"lpt9", u"lpt9_"},
      {u"COM\u00b9", u"COM\u00b9_"},
      {u"PRN.", u"PRN_"},
      // Only the whole base is a device name.
      {u"CONSOLE", u"CONSOLE"},
      {u"COM10", u"COM10"},
      {u"COM0x", u"COM0x"},
      {u"xNUL", u"xNUL"},
      {u"LPT", u"LPT"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(recorder::safeFileStem(c.name)), utf8(c.stem)) << utf8(c.name);
  }
}

TEST(SafeFileStem, AnOverlongNameIsCutAndStaysValid) {
  // A cut at kMaxFileStem units leaves the a's and the dot, so trailing dots must be trimmed after
  // the cut; trimming only before it would leave a stem that ends in a dot.
  const std::u16string name = std::u16string(recorder::kMaxFileStem - 1, u'a') + u". b";
  EXPECT_EQ(recorder::safeFileStem(name), std::u16string(recorder::kMaxFileStem - 1, u'a'));
}

TEST(FileStemSet, AClashGetsTheNextFreeNumberIgnoringCase) {
  recorder::FileStemSet set;
  EXPECT_EQ(set.claim(u"Messung"), u"Messung");
  EXPECT_EQ(set.claim(u"MESSUNG"), u"MESSUNG_2");
  EXPECT_EQ(set.claim(u"Messung_3"), u"Messung_3");
  // MESSUNG_2 holds number 2 and the directly claimed Messung_3 holds 3, so the search goes on to
  // 4. The result depends on the order of the claims above.
  EXPECT_EQ(set.claim(u"messung"), u"messung_4");
  EXPECT_EQ(set.claim(u"ÜBUNG"), u"ÜBUNG");
  // Seeing this clash takes case folding beyond ASCII.
  EXPECT_EQ(set.claim(u"übung"), u"übung_2");
  EXPECT_EQ(set.claim(u"Other"), u"Other");
}

}  // namespace
