// "Speicherplätze": the ZAQ74's 63 memory slots read from and written to the device, shown in the
// grid, edited there, and filed as .Mem files. The slot table lives in the page's own state, apart
// from the recording copies; the grid is only a view of it.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <array>
#include <memory>

#include "device/SlotOperations.h"
#include "device/StreamFile.h"
#include "link/Wire.h"
#include "recorder/RecorderRecord.h"
#include "slots/SlotBlock.h"
#include "slots/SlotRecordText.h"
#include "window/Main_eng.h"

namespace {

// The locale's separators; the minus stays "-" (some locales have U+2212, which the grid's
// fixed-width texts and anybody reading them do not expect).
memslots::NumberFormat userNumberFormat() {
  const QLocale locale;
  const QString group = locale.groupSeparator();
  const QString decimal = locale.decimalPoint();
  return {group.isEmpty() ? u'.' : group.at(0).unicode(),
          decimal.isEmpty() ? u',' : decimal.at(0).unicode(), u"-"};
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

void TFMain::showSlotBytes(const QString& text) {
  L_SBytes->setText(text);
  L_SBytes->adjustSize();
}

void TFMain::B_LadenClick() {
  if (!CB_WLAN->isChecked()) return;
  B_Laden->setEnabled(false);
  B_Speichern->setEnabled(false);
  LB_Speicher->clear();
  LB_Speicher->addItem(QStringLiteral("Try to read out..."));
  L_SBytes->setText(QStringLiteral("0"));
  processPendingOnce();
  // Until its last slot has arrived the table is not the device's: a write would send a mix.
  slotPage.source = SlotState::Source::None;
  QString failure;
  if (!memslots::sizeSlotTable(slotPage.table)) {
    failure = QStringLiteral("The slot table could not be held: not enough memory.\n") +
              slotStoppedText(1, QStringLiteral("read")) + readSlotsAgainText();
  } else {
    SlotReadOperation read;
    connect(&read, &SlotReadOperation::slotRead, this, [this](int slot, const QByteArray& record) {
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(record.constData());
      memslots::storeSlot(slotPage.table, slot, bytes);
      ShowSlotRecord(bytes, slot);
    });
    const Outcome outcome =
        runOperation(read, [this](const Progress& p) { showSlotBytes(p.text); });
    if (!outcome.success()) failure = outcome.text;
  }
  B_Laden->setEnabled(true);
  B_Speichern->setEnabled(true);
  LB_Speicher->clear();
  if (failure.isEmpty()) {
    slotPage.source = SlotState::Source::Device;
    LB_Speicher->addItem(QStringLiteral("Read from ZAQ74!"));
    return;
  }
  if (Closing) return;
  LB_Speicher->addItem(failure.section(QLatin1Char('\n'), 0, 0));
  report(failure);
}

void TFMain::writeSlots(bool clear) {
  B_Laden->setEnabled(false);
  B_Speichern->setEnabled(false);
  L_SBytes->setText(QStringLiteral("0"));
  processPendingOnce();
  const std::unique_ptr<SlotWriteOperation> write =
      clear ? std::make_unique<SlotClearOperation>()
            : std::make_unique<SlotWriteOperation>(slotPage.table.toVector());
  const Outcome outcome =
      runOperation(*write, [this](const Progress& p) { showSlotBytes(p.text); });
  B_Laden->setEnabled(true);
  B_Speichern->setEnabled(true);
  if (!outcome.success()) report(outcome.text);
}

void TFMain::B_SpeichernClick() {
  if (!CB_WLAN->isChecked()) return;
  // Only a table that is whole goes to the device: one read from it completely, or a memory file.
  if (!slotPage.tableValid()) {
    report(
        QStringLiteral("There is no complete slot table to write: read all slots from the "
                       "ZAQ74 or open a memory file first. Nothing was sent."));
    return;
  }
  if (slotPage.tablePadded() &&
      !prompts_->confirmation(this, shortTableQuestion(slotPage.fileBytes)))
    return;
  writeSlots(false);
}

void TFMain::B_LoeschenClick() {
  if (!prompts_->confirmation(this, slotClearQuestion())) return;
  if (!CB_WLAN->isChecked()) return;
  writeSlots(true);
}

void TFMain::SG_SpeicherSelectCell(int ACol, int ARow, bool&) {
  CommitSlotCell();
  // The fixed first row and column hold no slot: what was typed there would go nowhere.
  const bool editable = ARow >= 1 && (ACol == memslots::kColName || ACol == memslots::kColDigit);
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
  if (row < 1 || row > kSlotRows) return;
  if (column != memslots::kColName && column != memslots::kColDigit) return;
  QTableWidgetItem* cell = SG_Speicher->item(row, column);
  if (!cell || cell->text().isEmpty()) return;
  const std::string bytes = recorder::utf16ToWindows1252(cell->text().toStdU16String());
  if (column == memslots::kColName) {
    std::string name = bytes.substr(0, memslots::kNameSize);
    name.append(memslots::kNameSize - name.size(), ' ');
    const auto* stored = reinterpret_cast<const std::uint8_t*>(name.data());
    // The cell shows what the slot now holds: characters the device's code page lacks and
    // characters past the 17th are not kept, so the grid must not pretend they are.
    cell->setText(
        QString::fromStdU16String(recorder::windows1252ToUtf16(stored, memslots::kNameSize)));
    writeSlotBytes(row, memslots::kNameOffset, stored, memslots::kNameSize);
  } else {
    const auto digit =
        static_cast<std::uint8_t>((static_cast<std::uint8_t>(bytes[0]) & 0x0F) | 0xC0);
    writeSlotBytes(row, memslots::kDigitOffset, &digit, 1);
  }
}

// An edit reaches the table at its place; a shorter table grows, zero-filled, to take it.
void TFMain::writeSlotBytes(int slot, std::size_t offset, const std::uint8_t* data, std::size_t n) {
  recorder::FileStream& table = slotPage.table;
  table.seek(static_cast<std::size_t>(slot - 1) * wire::kSlotRecordSize + offset);
  if (!table.write(data, n)) {
    report(QStringLiteral("The edit could not be stored: not enough memory."));
  }
}

void TFMain::saveMemoryFile() {
  // A read that stopped midway leaves a mix of old and new slots: nothing a file should keep.
  if (!slotPage.tableValid()) {
    report(
        QStringLiteral("There is no complete slot table to save: read all slots from the "
                       "ZAQ74 or open a memory file first."));
    return;
  }
  SD_Datei.defaultExt = QStringLiteral("*.Mem");
  SD_Datei.filter = QStringLiteral("Speicherplatz-Datei *.Mem|*.Mem");
  if (!prompts_->saveFile(this, SD_Datei)) return;
  LB_Speicher->clear();
  LB_Speicher->addItem(QFileInfo(SD_Datei.fileName).fileName());
  QString reason;
  if (!saveStreamToFile(slotPage.table, SD_Datei.fileName, &reason)) {
    prompts_->information(this, memoryFileNotWrittenText(SD_Datei.fileName, reason));
  }
}

void TFMain::openMemoryFile() {
  OD_App.defaultExt = QStringLiteral("*.Mem");
  OD_App.filter = QStringLiteral("Memory file *.Mem|*.Mem");
  if (!prompts_->openFile(this, OD_App)) return;
  LB_Speicher->clear();
  LB_Speicher->addItem(QFileInfo(OD_App.fileName).fileName());
  QString message;
  if (!loadMemoryFile(OD_App.fileName, slotPage.table, &message, MemoryFileRead::WholeFile)) {
    prompts_->information(this, message);
    return;
  }
  slotPage.source = SlotState::Source::File;
  slotPage.fileBytes = slotPage.table.size();
  // Rows the file does not hold whole are shown from zeros.
  std::array<std::uint8_t, wire::kSlotRecordSize> record{};
  for (int row = 1; row <= kSlotRows; ++row) {
    memslots::readSlot(slotPage.table, row, record.data());
    ShowSlotRecord(record.data(), row);
  }
  B_Speichern->setEnabled(true);
  if (slotPage.tablePadded()) {
    prompts_->information(
        this, QStringLiteral("The memory file \"%1\" holds %2 of %3 bytes: it is not a whole "
                             "slot table. The slots it does not hold whole are shown as zeros, "
                             "and \"Speichern im ZAQ74\" asks before it writes them.")
                  .arg(OD_App.fileName)
                  .arg(slotPage.fileBytes)
                  .arg(wire::kSlotTableSize));
  }
}
