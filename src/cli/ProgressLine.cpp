/*
 * Composes one progress line from an operation's counters, leaving out the figures it cannot know:
 * without a total there is no percentage and no time left.
 */
#include "cli/ProgressLine.h"

#include <algorithm>

namespace {

QString sizeText(double bytes) {
  if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes, 0, 'f', 0);
  if (bytes < 1024 * 1024) return QStringLiteral("%1 KiB").arg(bytes / 1024, 0, 'f', 1);
  return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024), 0, 'f', 1);
}

QString durationText(double seconds) {
  // Rounds to whole seconds: 59.6 becomes 60 and shows as "1:00".
  const auto s = static_cast<long long>(seconds + 0.5);
  return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace

QString progressLine(const Progress& p, const ProgressView& view, double seconds) {
  QString line = view.subject.isEmpty() ? QString() : view.subject + QStringLiteral("  ");
  if (!p.text.isEmpty() && view.caption) line += p.text + QStringLiteral("  ");
  const qint64 total = std::max<qint64>(0, p.total);
  qint64 done = std::max<qint64>(0, p.done);
  // The bar replaces the counter: a total of 400 at 50 percent gives 200.
  if (view.fromBar) done = total * std::clamp(p.percent, 0, 100) / 100;
  if (total > 0) {
    // Keeps the percentage at 100 or below.
    done = std::min(done, total);
    line += QStringLiteral("%1%  ").arg(done * 100 / total, 3);
  }
  if (view.bytesPerUnit <= 0) return line.trimmed();
  const double doneBytes = static_cast<double>(done) * view.bytesPerUnit;
  const double totalBytes = static_cast<double>(total) * view.bytesPerUnit;
  line += sizeText(doneBytes);
  if (totalBytes > 0) line += QStringLiteral(" of ") + sizeText(totalBytes);
  // Very early rates would jump about, and doneBytes above zero keeps the division by rate below
  // valid.
  if (seconds > 0.2 && doneBytes > 0) {
    const double rate = doneBytes / seconds;
    line += QStringLiteral("  ") + sizeText(rate) + QStringLiteral("/s");
    if (totalBytes > doneBytes)
      line += QStringLiteral("  ") + durationText((totalBytes - doneBytes) / rate) +
              QStringLiteral(" left");
  }
  return line;
}
