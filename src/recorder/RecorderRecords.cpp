// The Recorder page's treatment of response records (low 16 bits of the first word).
#include <QTableWidget>

#include "app/Main_eng.h"
#include "app/Widgets.h"
#include "link/Wire.h"

namespace {
constexpr std::size_t kListEntrySize = 32;
constexpr std::size_t kNameField = 28;
constexpr std::size_t kFileHeaderSize = 8;
constexpr std::size_t kFileDataSize = 4100;
}  // namespace

std::size_t TFMain::HandleRecorderRecord(const std::uint8_t* record, std::size_t remaining) {
  const std::uint16_t code = wire::readLe16(record);
  const std::uint16_t parameter = wire::readLe16(record + 2);
  switch (code) {
    case 0:
    case 85:
    case 90:
      return 4;
    case wire::kRecNoOp:
      S_Grip->move(S_Grip->x() + parameter, S_Grip->y());
      return 4;
    case wire::kRecEndOfList:
      DeviceState = 6;
      return 4;
    case wire::kRecListEntry: {
      if (remaining < kListEntrySize) return 0;
      const char* name = reinterpret_cast<const char*>(record + 4);
      std::size_t length = 0;
      while (length < kNameField && name[length] != '\0') ++length;
      QString text = QString::fromLatin1(name, static_cast<qsizetype>(length));
      if (text.isEmpty()) text = QStringLiteral(" ");
      const auto* first = SG_Files->item(0, 0);
      if (first && !first->text().isEmpty()) SG_Files->setRowCount(SG_Files->rowCount() + 1);
      for (int row = 0; row < SG_Files->rowCount(); ++row) {
        const auto* cell = SG_Files->item(row, 0);
        if (!cell || cell->text().isEmpty()) {
          SG_Files->setItem(row, 0, new QTableWidgetItem(text));
          break;
        }
      }
      DeviceState = 0;
      return kListEntrySize;
    }
    case wire::kRecFileHeader:
      // The recording copy (file header and data) arrives with its own feature.
      return remaining < kFileHeaderSize ? 0 : kFileHeaderSize;
    case wire::kRecFileData:
      return remaining < kFileDataSize ? 0 : kFileDataSize;
    default:
      Busy = 0;
      return 0;
  }
}
