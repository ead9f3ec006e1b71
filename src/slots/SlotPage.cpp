// "Speicherplätze": the ZAQ74's 63 memory slots read from and written to the device, shown in the
// grid, edited there, and filed as .Mem files. The slot table is the first 16128 bytes of
// FileStream; the grid is only a view of it.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <array>

#include "app/DeviceWait.h"
#include "app/Main_eng.h"
#include "app/StreamFile.h"
#include "link/Wire.h"
#include "recorder/RecorderRecord.h"
#include "slots/SlotBlock.h"
#include "slots/SlotRecordText.h"

namespace {

constexpr std::int32_t kAwaitingSlot = -1;

memslots::NumberFormat userNumberFormat() {
  const QLocale locale;
  const QString group = locale.groupSeparator();
  const QString decimal = locale.decimalPoint();
  return {group.isEmpty() ? u'.' : group.at(0).unicode(),
          decimal.isEmpty() ? u',' : decimal.at(0).unicode(),
          locale.negativeSign().toStdU16String()};
}

void setCell(QTableWidget* grid, int row, int column, const QString& text) {
  if (QTableWidgetItem* item = grid->item(row, column)) {
    item->setText(text);
  } else {
    grid->setItem(row, column, new QTableWidgetItem(text));
  }
}

}  // namespace

void TFMain::ShowSlotRecord(const std::uint8_t* record, int row) {
  const memslots::SlotRow texts = memslots::slotRowTexts(record, userNumberFormat());
  for (int column = memslots::kColName; column < memslots::kSlotColumns; ++column) {
    const auto& text = texts[static_cast<std::size_t>(column)];
    if (text) setCell(SG_Speicher, row, column, QString::fromStdU16String(*text));
  }
}

void TFMain::slotBlock(const std::uint8_t* data, std::size_t size) {
  const memslots::SlotBlock block = memslots::parseSlotBlock(data, size);
  if (!block.complete) {
    report(QStringLiteral("Error on reading!"));
    return;
  }
  // A slot number outside 1..63 has no place in the table and no row: nothing is stored or
  // shown, but the answer counts, so that a read does not wait for the time-out.
  if (memslots::slotNumberValid(block.slot)) {
    const int slot = static_cast<int>(block.slot);
    memslots::storeSlot(FileStream, slot, block.record);
    ShowSlotRecord(block.record, slot);
    slotPage.showBytesSoon(L_SBytes, QString::fromStdString(memslots::slotBytesText(slot)));
  }
  DeviceState = 0;
}

// One slot's exchange: the answer, or the time-out, ends the wait. The time-out is armed before
// the send so that a send that fails (no link) also ends it.
bool TFMain::exchangeSlot(DeviceWait& wait, const std::uint8_t* command, int length) {
  DeviceState = kAwaitingSlot;
  restartTimer(Timer, 5000);
  SendCommand(command, length);
  return wait.until([this] { return DeviceState == kAwaitingSlot; });
}

void TFMain::B_LadenClick() {
  if (!CB_WLAN->isChecked()) return;
  B_Laden->setEnabled(false);
  B_Speichern->setEnabled(false);
  LB_Speicher->clear();
  LB_Speicher->addItem(QStringLiteral("Try to read out..."));
  slotPage.flush();
  L_SBytes->setText(QStringLiteral("0"));
  processPendingOnce();
  memslots::ensureSlotTable(FileStream);
  {
    DeviceWait wait(*this);
    for (int slot = 1; slot <= static_cast<int>(wire::kSlotCount); ++slot) {
      // The device is asked with the request's first byte only; it answers with the next slot.
      const auto request = memslots::slotReadRequest(slot);
      if (!exchangeSlot(wait, request.data(), 1)) break;
    }
  }
  slotPage.flush();
  B_Laden->setEnabled(true);
  B_Speichern->setEnabled(true);
  LB_Speicher->clear();
  LB_Speicher->addItem(QStringLiteral("Read from ZAQ74!"));
}

void TFMain::writeSlots(bool clear, const QString& failure) {
  B_Laden->setEnabled(false);
  B_Speichern->setEnabled(false);
  slotPage.flush();
  L_SBytes->setText(QStringLiteral("0"));
  processPendingOnce();
  FileStream.seek(0);
  {
    DeviceWait wait(*this);
    std::array<std::uint8_t, wire::kSlotRecordSize> record{};
    for (int slot = 1; slot <= static_cast<int>(wire::kSlotCount); ++slot) {
      if (!clear) memslots::readSlot(FileStream, slot, record.data());
      const auto command = clear ? memslots::slotClearCommand(slot)
                                 : memslots::slotWriteCommand(slot, record.data());
      if (!exchangeSlot(wait, command.data(), static_cast<int>(command.size()))) break;
      if (DeviceState != 0) {
        report(failure);
        break;
      }
      slotPage.showBytesSoon(L_SBytes, QString::fromStdString(memslots::slotBytesText(slot)));
    }
  }
  slotPage.flush();
  B_Laden->setEnabled(true);
  B_Speichern->setEnabled(true);
}

void TFMain::B_SpeichernClick() {
  if (!CB_WLAN->isChecked()) return;
  writeSlots(false, QStringLiteral("Error on saving!"));
}

void TFMain::B_LoeschenClick() {
  if (!prompts_->confirmation(this,
                              QStringLiteral("Wirklich alle Speicherplätze im ZAQ74 löschen?")))
    return;
  if (!CB_WLAN->isChecked()) return;
  writeSlots(true, QStringLiteral("Fehler beim Speichern!"));
}

void TFMain::SG_SpeicherSelectCell(int ACol, int ARow, bool&) {
  CommitSlotCell();
  const bool editable = ACol == memslots::kColName || ACol == memslots::kColDigit;
  SG_Speicher->setEditTriggers(editable ? QAbstractItemView::DoubleClicked |
                                              QAbstractItemView::EditKeyPressed |
                                              QAbstractItemView::AnyKeyPressed
                                        : QAbstractItemView::NoEditTriggers);
  slotPage.SlotEditCol = ACol;
  slotPage.SlotEditRow = ARow;
}

void TFMain::SG_SpeicherExit() { CommitSlotCell(); }

void TFMain::CommitSlotCell() {
  const int row = slotPage.SlotEditRow;
  const int column = slotPage.SlotEditCol;
  if (row < 1 || row > static_cast<int>(wire::kSlotCount)) return;
  if (column != memslots::kColName && column != memslots::kColDigit) return;
  QTableWidgetItem* cell = SG_Speicher->item(row, column);
  if (!cell || cell->text().isEmpty()) return;
  const std::string bytes = recorder::utf16ToWindows1252(cell->text().toStdU16String());
  if (column == memslots::kColName) {
    std::string name = bytes;
    QString shown = cell->text();
    while (shown.size() < static_cast<qsizetype>(memslots::kNameSize)) shown += QLatin1Char(' ');
    if (name.size() < memslots::kNameSize) name.append(memslots::kNameSize - name.size(), ' ');
    cell->setText(shown);
    writeSlotBytes(row, memslots::kNameOffset, reinterpret_cast<const std::uint8_t*>(name.data()),
                   memslots::kNameSize);
  } else {
    const auto digit =
        static_cast<std::uint8_t>((static_cast<std::uint8_t>(bytes[0]) & 0x0F) | 0xC0);
    writeSlotBytes(row, memslots::kDigitOffset, &digit, 1);
  }
}

// An edit reaches the table at its place; a shorter stream grows, zero-filled, to take it.
void TFMain::writeSlotBytes(int slot, std::size_t offset, const std::uint8_t* data, std::size_t n) {
  FileStream.seek(static_cast<std::size_t>(slot - 1) * wire::kSlotRecordSize + offset);
  if (!FileStream.write(data, n)) {
    report(QStringLiteral("The edit could not be stored: not enough memory."));
  }
}

void TFMain::saveMemoryFile() {
  SD_Datei.defaultExt = QStringLiteral("*.Mem");
  SD_Datei.filter = QStringLiteral("Speicherplatz-Datei *.Mem|*.Mem");
  if (!prompts_->saveFile(this, SD_Datei)) return;
  LB_Speicher->clear();
  LB_Speicher->addItem(QFileInfo(SD_Datei.fileName).fileName());
  QString reason;
  if (!saveStreamToFile(FileStream, SD_Datei.fileName, &reason)) {
    prompts_->information(this, QStringLiteral("The memory file \"%1\" could not be written: %2")
                                    .arg(SD_Datei.fileName, reason));
  }
}

void TFMain::openMemoryFile() {
  OD_App.defaultExt = QStringLiteral("*.Mem");
  OD_App.filter = QStringLiteral("Memory file *.Mem|*.Mem");
  if (!prompts_->openFile(this, OD_App)) return;
  LB_Speicher->clear();
  LB_Speicher->addItem(QFileInfo(OD_App.fileName).fileName());
  QFile file(OD_App.fileName);
  if (!file.open(QIODevice::ReadOnly)) {
    prompts_->information(this, QStringLiteral("The memory file \"%1\" could not be opened: %2")
                                    .arg(OD_App.fileName, file.errorString()));
    return;
  }
  // Read into a stream of its own first: a file that cannot be read leaves the table as it was.
  recorder::FileStream contents;
  std::array<char, 64 * 1024> chunk{};
  for (;;) {
    const qint64 n = file.read(chunk.data(), static_cast<qint64>(chunk.size()));
    if (n < 0 || !contents.write(reinterpret_cast<const std::uint8_t*>(chunk.data()),
                                 static_cast<std::size_t>(n))) {
      prompts_->information(this, QStringLiteral("The memory file \"%1\" could not be read: %2")
                                      .arg(OD_App.fileName, file.errorString()));
      return;
    }
    if (n == 0) break;
  }
  contents.seek(0);
  FileStream = std::move(contents);
  // Rows the file does not hold whole are shown from zeros.
  std::array<std::uint8_t, wire::kSlotRecordSize> record{};
  for (int row = 1; row <= static_cast<int>(wire::kSlotCount); ++row) {
    memslots::readSlot(FileStream, row, record.data());
    ShowSlotRecord(record.data(), row);
  }
  B_Speichern->setEnabled(true);
}
