// The Recorder page's treatment of response records (the full low 16 bits of the first word).
#include <QProgressBar>
#include <QTableWidget>

#include "app/Main_eng.h"
#include "app/Widgets.h"
#include "link/Wire.h"
#include "recorder/RecorderRecord.h"

namespace {

void addListEntry(QTableWidget* grid, const QString& name) {
  const auto* first = grid->item(0, 0);
  if (first && !first->text().isEmpty()) grid->setRowCount(grid->rowCount() + 1);
  for (int row = 0; row < grid->rowCount(); ++row) {
    const auto* cell = grid->item(row, 0);
    if (!cell || cell->text().isEmpty()) {
      grid->setItem(row, 0, new QTableWidgetItem(name));
      return;
    }
  }
}

// A file record that arrives outside a copy, or behind the record that ended it (in the same
// payload), belongs to no copy.
bool takesCopyRecord(const TFMain& f) {
  if (!f.recording.running()) return false;
  return f.DeviceState != recorder::kCopyRecordFailed && f.DeviceState != recorder::kCopyTooLong &&
         f.DeviceState != recorder::kCopyNotWritten;
}

// Moves what a record produced into the output file; the file header starts that file.
void passOnCopyBytes(TFMain& f, bool header) {
  QString reason;
  if ((!header || f.recording.restartOutput(&reason)) && f.recording.passOn(&reason)) return;
  f.recording.failure = reason;
  f.DeviceState = recorder::kCopyNotWritten;
}

}  // namespace

std::size_t TFMain::HandleRecorderRecord(const std::uint8_t* record, std::size_t remaining) {
  using Kind = recorder::RecorderRecordKind;
  const recorder::RecorderRecord r = recorder::parseRecorderRecord(record, remaining);
  switch (r.kind) {
    case Kind::Ignored:
      break;
    case Kind::GripMove:
      S_Grip->move(S_Grip->x() + r.parameter, S_Grip->y());
      break;
    case Kind::EndOfList:
      DeviceState = wire::kRecEndOfList;
      break;
    case Kind::ListEntry: {
      QString name = QString::fromStdU16String(recorder::listEntryName(record));
      if (name.isEmpty()) name = QStringLiteral(" ");
      addListEntry(SG_Files, name);
      DeviceState = 0;
      break;
    }
    case Kind::FileHeader:
      if (!takesCopyRecord(*this)) break;
      DeviceState = recording.copy.fileHeader(record, recording.buffer);
      if (DeviceState == recorder::kCopyRecordTreated) passOnCopyBytes(*this, true);
      break;
    case Kind::FileData: {
      if (!takesCopyRecord(*this)) break;
      QImage& bitmap = I_Scan->bitmap();
      const recorder::RecordingCopy::ImageTarget image{
          bitmap.bits(), static_cast<std::size_t>(bitmap.bytesPerLine()), bitmap.width(),
          bitmap.height()};
      DeviceState = recording.copy.fileData(record, recording.buffer, image);
      if (DeviceState == recorder::kCopyRecordTreated) passOnCopyBytes(*this, false);
      if (recording.copy.drawsImage()) I_Scan->update();
      recording.showProgressSoon(PB_Files,
                                 std::min(recording.copy.progress(), PB_Files->maximum()));
      break;
    }
    case Kind::Unlisted:
      Busy = 0;
      break;
    case Kind::Truncated:
      // A record that claims more bytes than its payload holds is dropped unread.
      break;
  }
  return r.length;
}
