// The device layer's operations run to their end against a device whose every answer comes from
// the input (ScriptedSource.h), on the calling thread. Whatever the device sends, the outcome's
// text must be one the operation documents, its ending must fit that text, the commands must be
// the ones the operation sends in their order, the display image keeps its size and format and
// is drawn only where the scan asked, a slot table read whole is whole, and a copy that did not
// succeed leaves no file behind.
//
// Byte 0: the operation (below, modulo their count). Byte 1: flags; bit 0 the Recorder page is
// shown, bit 1 decompress (a copy) or the LAN driver (an upload). Then the operation's own
// parameters:
//   scan         u16 x, y, w, h, taken into the 800 x 480 screen (w and h at least 1)
//   upload       u16 file size, k and k bytes repeated as the file, n and n bytes of name
//   copy         row byte; a row past 255 when bit 2 of the flags is set
//   slot write   u16 table size, k and k bytes repeated as the table
// The rest is the device's script.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "ScriptedSource.h"
#include "device/DeviceChannel.h"
#include "device/RecorderExchange.h"
#include "device/RecordingOperations.h"
#include "device/ScanOperation.h"
#include "device/SlotOperations.h"
#include "device/Synchronisation.h"
#include "device/UploadOperation.h"
#include "display/ScanGeometry.h"
#include "firmware/BlockBuilder.h"
#include "link/Wire.h"
#include "slots/SlotBlock.h"

namespace {

enum class Op { Sync, Scan, Upload, List, Copy, SlotRead, SlotWrite, SlotClear, Count };

constexpr QRgb kBackground = 0xFF123456;
using Ending = Outcome::Ending;
using Commands = std::vector<ScriptedSource::Command>;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}
void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// One image for every run: the operations draw into copies of their own.
const QImage& displayImage() {
  static const QImage image = [] {
    QImage blank(display::kImageWidth, display::kImageHeight, QImage::Format_RGB888);
    blank.fill(kBackground);
    return blank;
  }();
  return image;
}

std::vector<std::uint8_t> repeated(FuzzInput& in, std::size_t size) {
  const std::vector<std::uint8_t> pattern = in.take(in.byte());
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; !pattern.empty() && i < size; ++i) bytes[i] = pattern[i % pattern.size()];
  return bytes;
}

bool equals(const std::vector<std::uint8_t>& bytes, std::span<const std::uint8_t> want) {
  return std::equal(bytes.begin(), bytes.end(), want.begin(), want.end());
}

// A lost link's text, then rest: the connection went, or a command could not be written.
bool lostLinkText(const QString& text, const QString& rest) {
  return text == connectionLostText() + rest || text == accessPointNotFoundText() + rest;
}

// The outcome's text fits its ending: the operation's success text, one of its failure texts,
// its time-out text, the lost link's, or its cancel text (empty unless it says otherwise).
void checkOutcome(const Outcome& o, const QString& success, const QString& timeout,
                  const std::function<bool(const QString&)>& isFailure,
                  const QString& cancelText = QString()) {
  switch (o.ending) {
    case Ending::Done:
      check(o.text == success, "success text");
      break;
    case Ending::Failed:
      check(isFailure(o.text), "failure text");
      break;
    case Ending::TimedOut:
      check(o.text == timeout, "time-out text");
      break;
    case Ending::LinkLost:
      check(o.text == connectionLostText() || o.text == accessPointNotFoundText(),
            "lost-link text");
      break;
    case Ending::Cancelled:
      check(o.text == cancelText, "cancel text");
      break;
  }
}

// Runs the operation against the rest of the input as the device's script, then hands its
// progress reports to the checks. The script's cancel cancels the operation.
ScriptedSource execute(DeviceOperation& op, FuzzInput& in, bool recorderShown) {
  ScriptedSource source(in.rest(), [&op] { op.cancel(); });
  DeviceChannel channel(source, op, recorderShown);
  op.execute(channel);
  // The reports were queued for this thread: deliver them to the checks.
  QCoreApplication::sendPostedEvents(&op);
  return source;
}

void checkProgress(DeviceOperation& op, qint64 largestDone, bool doneBounded) {
  QObject::connect(&op, &DeviceOperation::progressed, [=](const Progress& p) {
    check(p.percent >= -1 && p.percent <= 100, "progress bar out of 0..100");
    check(p.done >= 0, "negative progress");
    if (doneBounded) check(p.done <= largestDone, "progress past its total");
    if (!p.picture.isNull()) {
      check(p.picture.size() == QSize(display::kImageWidth, display::kImageHeight) &&
                p.picture.format() == QImage::Format_RGB888,
            "progress picture changed size or format");
    }
  });
}

// ---- The operations -----------------------------------------------------------------------------

void synchronisation(FuzzInput& in, bool recorderShown) {
  Synchronisation op;
  const ScriptedSource source = execute(op, in, recorderShown);
  const Outcome& o = op.outcome();
  // It has no failure of its own, and its success says nothing.
  checkOutcome(o, QString(), timeoutText(), [](const QString&) { return false; });
  // The probe, then (only after an answer 85 or 90) the identification request.
  const Commands& c = source.commands();
  check(!c.empty() && c.size() <= 2, "synchronisation's command count");
  check(equals(c[0].bytes, std::array<std::uint8_t, 1>{wire::kCmdProbe}), "probe bytes");
  if (c.size() == 2) {
    check(op.runsSoftware() || op.runsFactoryImage(), "identification without an answer");
    check(equals(c[1].bytes, std::array<std::uint8_t, 1>{wire::kCmdIdentify}), "identify bytes");
  }
}

void scan(FuzzInput& in, bool recorderShown) {
  ScanArea area;
  area.x = in.le16() % display::kScreenWidth;
  area.y = in.le16() % display::kScreenHeight;
  area.width = 1 + in.le16() % (display::kScreenWidth - area.x);
  area.height = 1 + in.le16() % (display::kScreenHeight - area.y);
  const QImage& before = displayImage();
  ScanOperation op(area, before);
  checkProgress(op, area.width, true);
  const ScriptedSource source = execute(op, in, recorderShown);
  const Outcome& o = op.outcome();
  checkOutcome(
      o, scanCompleteText(), timeoutText(),
      [](const QString& text) { return text == scanFailedText(); }, scanFailedText());
  if (o.ending == Ending::Done)
    check(op.columns() == area.width && op.deviceState() == 0, "scan done short of its columns");
  if (o.ending == Ending::TimedOut || o.ending == Ending::LinkLost)
    check(op.deviceState() == 5, "scan's state after a time-out or a lost link");

  // The image keeps its size and format, and nothing is drawn outside the area's place.
  const QImage& image = op.image();
  check(image.size() == before.size() && image.format() == before.format(), "image reshaped");
  const std::size_t rowBytes = static_cast<std::size_t>(image.width()) * 3;
  const std::size_t left = display::kBorder * 3;
  const std::size_t right = static_cast<std::size_t>(display::kBorder + area.width) * 3;
  for (int y = 0; y < image.height(); ++y) {
    const std::uint8_t* row = image.constScanLine(y);
    const std::uint8_t* was = before.constScanLine(y);
    if (y < display::kBorder || y >= display::kBorder + area.height) {
      check(std::memcmp(row, was, rowBytes) == 0, "pixel drawn above or below the area");
    } else {
      check(std::memcmp(row, was, left) == 0 &&
                std::memcmp(row + right, was + right, rowBytes - right) == 0,
            "pixel drawn beside the area");
    }
  }

  // The request, then acknowledgements (one zero byte per column, never more than the area's
  // columns at once), and the scan's cancel as the last command if any.
  const Commands& c = source.commands();
  check(!c.empty(), "no scan request");
  const auto request = display::scanRequest(area.x, area.y, area.width, area.height);
  check(equals(c[0].bytes, request), "scan request bytes");
  for (std::size_t i = 1; i < c.size(); ++i) {
    const std::vector<std::uint8_t>& b = c[i].bytes;
    if (b.size() == 1 && b[0] == wire::kCmdScanCancel) {
      check(i + 1 == c.size(), "a command after the scan's cancel");
      check(o.ending == Ending::Cancelled || o.ending == Ending::LinkLost,
            "the scan's cancel sent, yet not cancelled");
      continue;
    }
    check(!b.empty() && b.size() <= static_cast<std::size_t>(area.width),
          "acknowledgement count out of range");
    check(std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == wire::kScanAck; }),
          "acknowledgement bytes");
  }
  if (o.ending == Ending::Cancelled) {
    check(c.back().bytes.size() == 1 && c.back().bytes[0] == wire::kCmdScanCancel,
          "cancelled without telling the device");
  }
}

void upload(FuzzInput& in, bool recorderShown, bool lan) {
  const std::size_t size = in.le16();
  const std::vector<std::uint8_t> file = repeated(in, size);
  const std::vector<std::uint8_t> name = in.take(in.byte() % 16);
  const auto kind = lan ? firmware::UploadKind::Lan : firmware::UploadKind::Software;
  UploadOperation op(kind, QByteArray(reinterpret_cast<const char*>(file.data()), file.size()),
                     QByteArray(reinterpret_cast<const char*>(name.data()), name.size()));
  checkProgress(op, 0, false);
  const ScriptedSource source = execute(op, in, recorderShown);
  const Outcome& o = op.outcome();
  checkOutcome(o, uploadFinishedText(), timeoutText(), [](const QString& text) {
    bool known = text == uploadFailedText();
    for (int state = 1; state <= 7; ++state) known = known || text == uploadRefusalText(state);
    return known;
  });

  // The announcement, then the blocks in their order, each once.
  const Commands& c = source.commands();
  check(!c.empty(), "no announcement");
  check(equals(c[0].bytes, firmware::announcement(kind, static_cast<std::uint32_t>(size))),
        "announcement bytes");
  firmware::BlockSequencer blocks(
      kind, file, std::string_view(reinterpret_cast<const char*>(name.data()), name.size()));
  for (std::size_t i = 1; i < c.size(); ++i) {
    check(!blocks.finished(), "a block past the file's end");
    check(c[i].bytes == blocks.next().bytes, "block bytes or order");
  }
  if (o.ending == Ending::Done) check(blocks.finished(), "upload done short of its blocks");
}

void slotRead(FuzzInput& in, bool recorderShown) {
  SlotReadOperation op;
  checkProgress(op, wire::kSlotCount, true);
  std::map<int, QByteArray> announced;  // the last record announced for each slot
  QObject::connect(&op, &SlotReadOperation::slotRead, [&](int slot, const QByteArray& record) {
    check(memslots::slotNumberValid(slot), "slot number out of 1..63 announced");
    check(record.size() == static_cast<qsizetype>(wire::kSlotRecordSize), "slot record size");
    announced[slot] = record;
  });
  const ScriptedSource source = execute(op, in, recorderShown);
  const Outcome& o = op.outcome();
  // The table holds each slot where it belongs, as it was announced.
  const std::vector<std::uint8_t>& table = op.table();
  for (const auto& [slot, record] : announced) {
    const std::size_t at = static_cast<std::size_t>(slot - 1) * wire::kSlotRecordSize;
    check(table.size() >= at + wire::kSlotRecordSize &&
              std::memcmp(table.data() + at, record.constData(), wire::kSlotRecordSize) == 0,
          "slot table differs from the slots announced");
  }
  const QString advice = QStringLiteral(" Read all slots again before writing them to the ZAQ74.");
  if (o.ending == Ending::Done) {
    check(o.text == QStringLiteral("Read from ZAQ74!"), "slot read success text");
    check(op.table().size() == wire::kSlotTableSize, "slot table not whole after a read");
    check(op.stoppedAt() == 0, "a successful read stopped");
    check(announced.size() == wire::kSlotCount, "a successful read without every slot");
  } else if (o.ending == Ending::Cancelled) {
    check(o.text.isEmpty(), "slot read cancel text");
  } else {
    check(op.stoppedAt() >= 1 && op.stoppedAt() <= static_cast<int>(wire::kSlotCount),
          "slot read stopped outside 1..63");
    const QString rest = QLatin1Char('\n') + slotStoppedText(op.stoppedAt(), "read") + advice;
    check(o.ending == Ending::LinkLost ? lostLinkText(o.text, rest)
                                       : o.text == QStringLiteral("Error on reading!") + rest,
          "slot read failure text");
  }
  const Commands& c = source.commands();
  check(c.size() <= wire::kSlotCount, "more slot requests than slots");
  for (const auto& command : c)
    check(equals(command.bytes, std::array<std::uint8_t, 1>{wire::kCmdSlotRead}),
          "slot request bytes");
}

void slotWrite(FuzzInput& in, bool recorderShown, bool clear) {
  std::vector<std::uint8_t> table;
  if (!clear) {
    const std::size_t size = in.le16() % (wire::kSlotTableSize + 2 * wire::kSlotRecordSize + 1);
    table = repeated(in, size);
  }
  SlotWriteOperation writer(table);
  SlotClearOperation clearer;
  SlotWriteOperation& op = clear ? clearer : writer;
  checkProgress(op, wire::kSlotCount, true);
  const ScriptedSource source = execute(op, in, recorderShown);
  const Outcome& o = op.outcome();
  if (o.ending == Ending::Done) {
    check(o.text.isEmpty() && op.stoppedAt() == 0, "slot write success");
  } else if (o.ending == Ending::Cancelled) {
    check(o.text.isEmpty(), "slot write cancel text");
  } else {
    check(op.stoppedAt() >= 1 && op.stoppedAt() <= static_cast<int>(wire::kSlotCount),
          "slot write stopped outside 1..63");
    const QString failure =
        clear ? QStringLiteral("Fehler beim Speichern!") : QStringLiteral("Error on saving!");
    const QString verb = clear ? QStringLiteral("cleared") : QStringLiteral("written");
    const QString rest = QLatin1Char('\n') + slotStoppedText(op.stoppedAt(), verb);
    check(o.ending == Ending::LinkLost ? lostLinkText(o.text, rest) : o.text == failure + rest,
          "slot write failure text");
  }
  // Slot 1 to 63 in order, each with its record (zeros past the table's end, or to clear).
  const Commands& c = source.commands();
  check(c.size() <= wire::kSlotCount, "more slot writes than slots");
  std::array<std::uint8_t, wire::kSlotRecordSize> record{};
  for (std::size_t i = 0; i < c.size(); ++i) {
    const int slot = static_cast<int>(i) + 1;
    record.fill(0);
    const std::size_t from = i * wire::kSlotRecordSize;
    const std::size_t held = std::min(table.size(), wire::kSlotTableSize);
    if (from < held) {
      std::copy_n(table.begin() + static_cast<long>(from),
                  std::min(wire::kSlotRecordSize, held - from), record.begin());
    }
    const auto want =
        clear ? memslots::slotClearCommand(slot) : memslots::slotWriteCommand(slot, record.data());
    check(equals(c[i].bytes, want), "slot write command bytes or order");
  }
  if (o.ending == Ending::Done) check(c.size() == wire::kSlotCount, "slot write done early");
}

// "The device gave an unexpected answer (<state>); ..." for some state.
bool isUnexpectedAnswer(const QString& text) {
  static const QString prefix = QStringLiteral("The device gave an unexpected answer (");
  if (!text.startsWith(prefix)) return false;
  bool number = false;
  const int state = text.mid(prefix.size()).section(')', 0, 0).toInt(&number);
  return number && text == unexpectedAnswerText(state);
}

// The Recorder's requests: 13, sub-command, row, 0, 0 first, then the same with 0 in front.
void checkRecorderRequests(const Commands& c, std::uint8_t subCommand, int row) {
  for (std::size_t i = 0; i < c.size(); ++i) {
    auto want = recorderRequest(subCommand, row);
    if (i > 0) want[0] = wire::kRecorderNext;
    check(equals(c[i].bytes, want), "recorder request bytes");
  }
}

void recordingList(FuzzInput& in, bool recorderShown) {
  RecordingListOperation op;
  checkProgress(op, 0, false);
  const ScriptedSource source = execute(op, in, recorderShown);
  const Outcome& o = op.outcome();
  const QString failure = QStringLiteral("Error on reading list!");
  checkOutcome(
      o, QStringLiteral("List loaded successfully!"), failure,
      [&failure](const QString& text) { return text == failure || isUnexpectedAnswer(text); });
  for (const QString& name : op.names()) check(!name.isEmpty(), "an empty name in the list");
  // One request per entry, and one for the end.
  const Commands& c = source.commands();
  check(!c.empty() && static_cast<qsizetype>(c.size()) <= op.names().size() + 1,
        "list request count");
  checkRecorderRequests(c, wire::kRecorderList, 0);
}

// The folder the copies write into, empty between runs.
QDir& copyFolder() {
  static QTemporaryDir dir;
  static QDir folder(dir.path());
  if (!dir.isValid()) fail("no temporary folder");
  return folder;
}

void recordingCopy(FuzzInput& in, bool recorderShown, bool decompress, bool pastLastRow) {
  const int row = in.byte() + (pastLastRow ? kAddressableRecordingRows : 0);
  const QString file = copyFolder().filePath(decompress ? "File1.WAV" : "File1.HEX");
  const QImage& before = displayImage();
  RecordingCopyOperation op(row, decompress, file, before);
  checkProgress(op, 0, false);
  const ScriptedSource source = execute(op, in, recorderShown);
  const Outcome& o = op.outcome();
  const QString noAnswer = QStringLiteral("Error: ZAQ doesn't respond!");
  const QString notWritten = QStringLiteral("The file \"") + QDir::toNativeSeparators(file) +
                             QStringLiteral("\" could not be written: ");
  checkOutcome(o, QStringLiteral("File loaded successfully!"), noAnswer, [&](const QString& text) {
    return text == noAnswer || text == QStringLiteral("No file to receive!") ||
           text == QStringLiteral("Error on reading file!") || text == unaddressableRowText() ||
           text == QStringLiteral("The recording is too long for a WAV file (4 GiB at most).") ||
           text == QStringLiteral("The recording is too long for a HEX file (4 GiB at most).") ||
           text == QStringLiteral(
                       "The screen recording is longer than the screen (800 columns "
                       "at most); the copy was stopped.") ||
           text.startsWith(notWritten) || isUnexpectedAnswer(text);
  });

  // Only a decoded screen recording draws, and only it keeps the file away. (A copy that
  // decodes may have drawn before a later file header made it audio: the device starts over.)
  const QImage& image = op.image();
  check(image.size() == before.size() && image.format() == before.format(), "image reshaped");
  if (!decompress) check(image == before, "image drawn by a raw copy");

  // A copy that did not succeed leaves nothing; one that did leaves its file alone.
  const QStringList left = copyFolder().entryList(QDir::Files | QDir::Hidden | QDir::System);
  const bool fileWritten = o.ending == Ending::Done && !op.drewImage();
  check(left == (fileWritten ? QStringList{QFileInfo(file).fileName()} : QStringList{}),
        "files left in the target folder");
  if (fileWritten && decompress) {
    // A WAV file's lengths are its own.
    QFile wav(file);
    check(wav.open(QIODevice::ReadOnly), "WAV file unreadable");
    const QByteArray header = wav.read(44);
    const auto le32 = [&header](int at) {
      return wire::readLe32(reinterpret_cast<const std::uint8_t*>(header.constData()) + at);
    };
    check(header.size() == 44 && header.startsWith("RIFF"), "WAV header missing");
    check(le32(4) == wav.size() - 8 && le32(40) == wav.size() - 44, "WAV lengths");
  }
  if (fileWritten) QFile::remove(file);

  const Commands& c = source.commands();
  if (row >= kAddressableRecordingRows) {
    check(c.empty() && o.text == unaddressableRowText(), "a row past 255 requested");
  } else {
    check(!c.empty(), "no copy request");
    checkRecorderRequests(c, wire::kRecorderCopy, row);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  copyFolder();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput in(data, size);
  const auto op = static_cast<Op>(in.byte() % static_cast<int>(Op::Count));
  const std::uint8_t flags = in.byte();
  const bool recorderShown = (flags & 1) != 0;
  const bool second = (flags & 2) != 0;

  switch (op) {
    case Op::Sync:
      synchronisation(in, recorderShown);
      break;
    case Op::Scan:
      scan(in, recorderShown);
      break;
    case Op::Upload:
      upload(in, recorderShown, second);
      break;
    case Op::List:
      recordingList(in, recorderShown);
      break;
    case Op::Copy:
      recordingCopy(in, recorderShown, second, (flags & 4) != 0);
      break;
    case Op::SlotRead:
      slotRead(in, recorderShown);
      break;
    case Op::SlotWrite:
      slotWrite(in, recorderShown, false);
      break;
    case Op::SlotClear:
      slotWrite(in, recorderShown, true);
      break;
    case Op::Count:
      break;
  }
  return 0;
}
