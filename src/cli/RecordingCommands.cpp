// The recording commands: the list, and copies into files named by row or by the recordings'
// own names.
#include <QDir>
#include <QFileInfo>

#include "cli/CommandRunner.h"
#include "cli/CommandSession.h"
#include "cli/Console.h"
#include "cli/JsonText.h"
#include "device/RecordingOperations.h"
#include "device/RecordingOutput.h"
#include "device/SeveralCopies.h"
#include "device/StreamFile.h"
#include "link/Wire.h"
#include "recorder/FileNames.h"
#include "recorder/RecorderRecord.h"

using namespace exitstatus;

namespace {

// A file in the folder --to gives, in the form it was given (without --to: the bare name, in the
// current folder), as screenshot and slots read name theirs.
QString inFolder(const QString& folder, const QString& name) {
  // An empty folder must stay out of the path, so the name is returned bare.
  return folder.isEmpty() ? name : QDir(folder).filePath(name);
}

// The extension a copy's file gets (".WAV", ".HEX", ".png"), as the window names it.
QString extensionOf(bool decompress, bool screen) {
  // Row 0 is a placeholder, since only the suffix of the generated name is used.
  return QLatin1Char('.') + QFileInfo(recordingFileName(0, decompress, screen)).suffix();
}

QString noSuchRowText(int row, qsizetype count) {
  // Handled apart because the range below would read "rows 0 to -1"; with three recordings it
  // reads "rows 0 to 2".
  if (count == 0)
    return QStringLiteral("Recording %1: there is none; the device has no recordings.").arg(row);
  return QStringLiteral("Recording %1: there is none; the device has %2 (rows 0 to %3).")
      .arg(row)
      .arg(count)
      .arg(count - 1);
}

}  // namespace

// An empty list is a success and differs from nullopt, which means that the listing failed and
// *status holds the exit status to return.
std::optional<QStringList> CommandSession::listRecordings(int* status) {
  RecordingListOperation list;
  // Zero bytes per unit leaves the byte figures out of the progress line.
  const Outcome outcome = perform(list, ProgressView{0});
  if (!outcome.success()) {
    *status = ended(outcome);
    return std::nullopt;
  }
  return list.names();
}

int CommandSession::recordings(const Command& c) {
  int status = kDone;
  const auto names = listRecordings(&status);
  if (!names) return status;
  // An empty list is complete as "[]"; otherwise the bracket opened here is closed after the loop.
  if (c.json) result(names->isEmpty() ? QStringLiteral("[]") : QStringLiteral("["));
  for (qsizetype row = 0; row < names->size(); ++row) {
    const QString& name = names->at(row);
    const QString kind = RecordingListOperation::isScreenRecording(name) ? QStringLiteral("screen")
                                                                         : QStringLiteral("audio");
    if (!c.json) {
      // Tabs inside a name are escaped here, because out() lets tabs through and one would look
      // like a further field. Kind and name go into one arg() call, so a "%3" within a name is not
      // taken for a placeholder.
      result(QStringLiteral("%1\t%2\t%3").arg(row).arg(kind, visibleControls(name)));
      continue;
    }
    // The device's own bytes, for names a script wants to match exactly.
    const std::string bytes = recorder::utf16ToWindows1252(name.toStdU16String());
    // JSON allows no trailing comma: of three recordings, rows 0 and 1 get one and row 2 does not.
    result(QStringLiteral("  {\"row\": %1, \"kind\": \"%2\", \"name\": %3, \"name_hex\": %4}%5")
               .arg(row)
               .arg(kind, jsonString(name),
                    jsonHex(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()))),
                    row + 1 < names->size() ? QStringLiteral(",") : QString()));
  }
  if (c.json && !names->isEmpty()) result(QStringLiteral("]"));
  return kDone;
}

// Reads the list first, since rows are positions in it, then copies row by row. A missing row or a
// failed copy sets the status but does not by itself end the loop; copyOne returning false does.
// Later successes leave an earlier failure in the status.
int CommandSession::copy(const Command& c) {
  int status = kDone;
  const auto names = listRecordings(&status);
  if (!names) return status;
  QList<int> rows = c.rows;
  if (c.all) {
    for (qsizetype row = 0; row < names->size(); ++row) rows << static_cast<int>(row);
    if (rows.isEmpty()) {
      note(QStringLiteral("There are no recordings on the device."));
      return kDone;
    }
  }
  // One set serves the whole run, so claim() can take the stems of earlier rows into account.
  recorder::FileStemSet stems;
  for (qsizetype i = 0; i < rows.size(); ++i) {
    const int row = rows[i];
    if (row >= names->size()) {
      console_.err(noSuchRowText(row, names->size()));
      status = kFailed;
      continue;
    }
    const QString& name = names->at(row);
    // The extension is dropped here because copyOne adds the one that fits the kind of file.
    QString stem = QFileInfo(recordingFileName(row, true, false)).completeBaseName();
    if (c.byName) {
      const std::u16string own = recorder::safeFileStem(name.toStdU16String());
      // A name with nothing usable in a file name falls back to the row's stem, which is claimed
      // as well.
      stem = QString::fromStdU16String(stems.claim(own.empty() ? stem.toStdU16String() : own));
    }
    // The count is the position in the request, not the row: the second of four copies starts with
    // "2/4".
    const QString subject =
        rows.size() > 1 ? QStringLiteral("%1/%2 %3").arg(i + 1).arg(rows.size()).arg(name.trimmed())
                        : name.trimmed();
    if (!copyOne(c, row, name, stem, subject, &status)) return status;
  }
  return status;
}

// Returns whether the remaining rows should still be tried, not whether this copy worked; failures
// are told through *status, which a success leaves as it was.
bool CommandSession::copyOne(const Command& c, int row, const QString& name, const QString& stem,
                             const QString& subject, int* status) {
  // A kept file is reported but is no failure, so *status stays unchanged.
  const auto kept = [&](const QString& file) {
    if (!c.noClobber || !QFileInfo::exists(file)) return false;
    console_.err(QStringLiteral("Recording %1 skipped: \"%2\" exists already.")
                     .arg(row)
                     .arg(QDir::toNativeSeparators(file)));
    return true;
  };
  // A screen recording's picture is known to be one only once its header is in; the list's
  // kind says beforehand which file an existing one would be.
  const bool listedScreen = !c.raw && RecordingListOperation::isScreenRecording(name);
  // Tested before the transfer, so that a file to be kept costs no copying.
  if (kept(inFolder(c.folder, stem + extensionOf(!c.raw, listedScreen)))) return true;
  // This is the name without the picture extension even for a listed screen recording; drewImage()
  // settles afterwards which file is meant.
  const QString file = inFolder(c.folder, stem + extensionOf(!c.raw, false));
  RecordingCopyOperation copy(row, !c.raw, file, displayImage());
  ProgressView view{double{wire::kRecorderUnitBytes}};
  view.subject = subject;
  const Outcome outcome = perform(copy, view);
  // Comes before the outcome, because a signal cancels the operation and its status must win over
  // kFailed: SIGTERM (15) gives 143.
  if (interruption::happened()) {
    *status = interruption::exitStatus();
    return false;
  }
  if (!outcome.success()) {
    console_.err(QStringLiteral("Recording %1: %2").arg(row).arg(outcome.text));
    *status = kFailed;
    // The kind of failure decides whether the next rows are still attempted.
    return !endsSeveralCopies(outcome);
  }
  if (!copy.drewImage()) {
    result(QDir::toNativeSeparators(file));
    return true;
  }
  const QString png = inFolder(c.folder, stem + extensionOf(true, true));
  // Needed again: a recording listed as audio had only its audio file name tested above, yet may
  // turn out to be a picture.
  if (kept(png)) return true;
  const QImage screen = screenRecordingPicture(copy.image());
  const int saveStatus = saved(png, fileNotWrittenText, [&](QString* reason) {
    return saveImageToFile(screen, png, "PNG", reason);
  });
  // An interruption during the save passes on the status from saved() and stops the run.
  if (interruption::happened()) {
    *status = saveStatus;
    return false;
  }
  // Any other save problem becomes kFailed, and the next row is still copied.
  if (saveStatus != kDone) *status = kFailed;
  return true;
}
