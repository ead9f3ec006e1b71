/*
 * Builds quoted JSON strings from text and from raw bytes for the --json output.
 */
#include "cli/JsonText.h"

QString jsonString(const QString& text) {
  QString out = QStringLiteral("\"");
  out.reserve(text.size() + 2);
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'"' || u == u'\\') {
      out += QLatin1Char('\\') + c;
    } else if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029) {
      out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out + QLatin1Char('"');
}

QString jsonHex(const QByteArray& bytes) {
  return QLatin1Char('"') + QString::fromLatin1(bytes.toHex()) + QLatin1Char('"');
}
