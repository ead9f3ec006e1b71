// JSON for scripts (--json): strings escaped so that the text is valid JSON and holds no control
// character a terminal would act on.
#pragma once

#include <QByteArray>
#include <QString>

// `text` as a JSON string, quotes included: the characters as they are (UTF-8 on output), quote,
// backslash, C0 and C1 controls and DEL as escapes.
QString jsonString(const QString& text);
// The bytes as lower-case hexadecimal digits, as a JSON string.
QString jsonHex(const QByteArray& bytes);
