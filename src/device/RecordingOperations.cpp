#include "device/RecordingOperations.h"

#include <QLocale>
#include <algorithm>
#include <array>
#include <cstring>

#include "device/DeviceChannel.h"
#include "device/RecordingOutput.h"
#include "display/ScanGeometry.h"
#include "recorder/FileStream.h"
#include "recorder/RecorderRecord.h"
#include "recorder/RecordingCopy.h"
#include "recorder/ScreenRecording.h"

namespace {

constexpr std::int32_t kListAwaiting = 85;  // list: an answer is awaited
constexpr std::int32_t kEntryArrived = 0;
constexpr std::int32_t kCopyAwaiting = 0;  // copy: an answer is awaited
constexpr int kFullBar = 100;

}  // namespace

QString unexpectedAnswerText(std::int32_t state) {
  return QStringLiteral("The device gave an unexpected answer (%1); the transfer was stopped.")
      .arg(state);
}

QString recordingFileName(int row, bool decompress, bool screen) {
  const QString kind = !decompress ? QStringLiteral(".HEX")
                       : screen    ? QStringLiteral(".png")
                                   : QStringLiteral(".WAV");
  return QStringLiteral("File%1%2").arg(row).arg(kind);
}

QImage screenRecordingPicture(const QImage& image) {
  return image.copy(recorder::kRecordingLeft, recorder::kRecordingTop, display::kScreenWidth,
                    display::kScreenHeight);
}

QString unaddressableRowText() {
  return QStringLiteral("The device can copy only the first 256 recordings of its list.");
}

// ---- The list -----------------------------------------------------------------------------------

bool RecordingListOperation::isScreenRecording(const QString& name) {
  return name.size() >= 7 && name.at(6) == QLatin1Char('S');
}

void RecordingListOperation::listEntry(const std::uint8_t* record) {
  QString name = QString::fromStdU16String(recorder::listEntryName(record));
  if (name.isEmpty()) name = QStringLiteral(" ");
  names_ << name;
  reportProgress();
}

Outcome RecordingListOperation::run(DeviceChannel& channel) {
  names_.clear();
  const Outcome outcome = requestRecords(
      channel, wire::kRecorderList, 0, kListAwaiting, QStringLiteral("Error on reading list!"),
      [this]() -> Decision {
        if (DeviceState == wire::kRecEndOfList)
          return Outcome{Outcome::Ending::Done, QStringLiteral("List loaded successfully!")};
        // Nothing would be sent and nothing awaited: end instead of going round.
        if (DeviceState != kEntryArrived)
          return Outcome{Outcome::Ending::Failed, unexpectedAnswerText(DeviceState)};
        return std::nullopt;
      });
  reportProgress(true);
  return outcome;
}

Progress RecordingListOperation::currentProgress() const {
  return {names_.size(), 0, -1, QString(), QImage()};
}

// ---- The copy -----------------------------------------------------------------------------------

struct RecordingCopyOperation::State {
  State(int r, bool d, QString f, QImage i)
      : row(r), decompress(d), file(std::move(f)), image(std::move(i)) {}

  const int row;
  const bool decompress;
  const QString file;
  QImage image;
  recorder::RecordingCopy copy;
  // The bytes of one record on their way to the output: the copy never holds more.
  recorder::FileStream buffer{RecordingOutput::kBatchBytes};
  RecordingOutput output;
  QString failure;  // why the output refused the bytes (kCopyNotWritten)
  // The compression rate as of the last request, for the caption (formatted only when shown).
  std::optional<double> rate;
  // The data of the record accepted last, while its storing waits behind the next request.
  std::array<std::uint8_t, wire::kFileDataBytes> accepted{};
  bool storeOwed = false;
  // The copy ended with its last request unanswered.
  bool answerOwed = false;
};

RecordingCopyOperation::RecordingCopyOperation(int row, bool decompress, QString file, QImage image,
                                               QObject* parent)
    : RecorderExchange(parent),
      state_(std::make_unique<State>(row, decompress, std::move(file), std::move(image))) {
  // Columns are drawn as 3-byte pixels: any other layout would be written past its rows.
  QImage& picture = state_->image;
  if (!picture.isNull() && picture.format() != QImage::Format_RGB888)
    picture = picture.convertToFormat(QImage::Format_RGB888);
}

RecordingCopyOperation::~RecordingCopyOperation() = default;

bool RecordingCopyOperation::drewImage() const { return state_->copy.drawsImage(); }
bool RecordingCopyOperation::headerArrived() const { return state_->copy.headerArrived(); }
const QImage& RecordingCopyOperation::image() const { return state_->image; }
double RecordingCopyOperation::compressionRate() const { return state_->copy.compressionRate(); }

Progress RecordingCopyOperation::currentProgress() const {
  const recorder::RecordingCopy& copy = state_->copy;
  const QString caption = state_->rate ? QStringLiteral("Compression Rate: ") +
                                             QLocale().toString(*state_->rate, 'f', 3)
                                       : QString();
  Progress p{copy.ReceivedUnits, copy.FileUnits, std::min(copy.progress(), kFullBar), caption,
             QImage()};
  if (copy.drawsImage()) p.picture = state_->image;
  return p;
}

// A file record behind the record that ended the copy (in the same payload) belongs to no copy.
bool RecordingCopyOperation::takesRecord() const {
  return DeviceState != recorder::kCopyRecordFailed && DeviceState != recorder::kCopyTooLong &&
         DeviceState != recorder::kCopyNotWritten;
}

// Moves what a record produced on to the output file; the file header starts that file. False
// when the file refused it (s.failure says why).
bool RecordingCopyOperation::passOn(bool header) {
  State& s = *state_;
  QString reason;
  if (header) s.output.drop();
  const bool open = !header || !s.copy.savesFile() || s.output.restart(s.file, &reason);
  if (open && s.output.passOn(s.buffer, &reason)) return true;
  s.failure = reason;
  return false;
}

void RecordingCopyOperation::fileHeader(const std::uint8_t* record) {
  if (!takesRecord()) return;
  State& s = *state_;
  s.storeOwed = false;  // a new header starts the file again
  DeviceState = s.copy.fileHeader(record, s.buffer);
  if (DeviceState != recorder::kCopyRecordTreated) return;
  if (s.copy.drawsImage()) {
    recorder::blankRecordingScreen(s.image.bits(), static_cast<std::size_t>(s.image.bytesPerLine()),
                                   s.image.width(), s.image.height());
  }
  if (!passOn(true)) DeviceState = recorder::kCopyNotWritten;
}

// A data record is checked here, and the next one asked for before its data is stored (see
// behindRequest): the answer travels while this one is decoded and written.
void RecordingCopyOperation::fileData(const std::uint8_t* record) {
  if (!takesRecord()) return;
  State& s = *state_;
  // A record the same payload carried before this one is stored first.
  if (s.storeOwed) {
    DeviceState = storeAccepted();
    if (!takesRecord()) return;
  }
  DeviceState = s.copy.acceptFileData(record);
  if (DeviceState != recorder::kCopyRecordTreated) {
    reportProgress();
    return;
  }
  std::memcpy(s.accepted.data(), record + wire::kFileDataOffset, s.accepted.size());
  s.storeOwed = true;
}

// Decodes, draws or writes the data of the record accepted last; returns the DeviceState.
std::int32_t RecordingCopyOperation::storeAccepted() {
  State& s = *state_;
  s.storeOwed = false;
  recorder::RecordingCopy::ImageTarget target;
  if (s.copy.drawsImage()) {
    // bits() each time: a progress report may share the image, which is then copied first.
    target = {s.image.bits(), static_cast<std::size_t>(s.image.bytesPerLine()), s.image.width(),
              s.image.height()};
  }
  std::int32_t state = s.copy.storeFileData(s.accepted.data(), s.buffer, target);
  if (state == recorder::kCopyRecordTreated && !passOn(false)) state = recorder::kCopyNotWritten;
  reportProgress();
  return state;
}

RecorderExchange::Decision RecordingCopyOperation::behindRequest() {
  State& s = *state_;
  if (!s.storeOwed) return std::nullopt;
  // DeviceState now waits for the answer: the storing's own state is kept apart from it.
  const std::int32_t awaiting = DeviceState;
  const std::int32_t state = storeAccepted();
  DeviceState = awaiting;
  if (state != recorder::kCopyRecordTreated) {
    s.answerOwed = true;
    return failed(state);
  }
  s.rate = s.copy.compressionRate();
  return std::nullopt;
}

DeviceOperation::Owed RecordingCopyOperation::owed() const {
  return state_->answerOwed ? Owed::OneAnswer : Owed::Unknown;
}

Outcome RecordingCopyOperation::failed(std::int32_t state) {
  State& s = *state_;
  const auto ending = [](QString text) {
    return Outcome{Outcome::Ending::Failed, std::move(text)};
  };
  switch (state) {
    case wire::kRecEndOfList:
      return ending(QStringLiteral("No file to receive!"));
    case recorder::kCopyRecordFailed:
      return ending(QStringLiteral("Error on reading file!"));
    case recorder::kCopyTooLong:
      return ending(recordingTooLongText(s.copy));
    case recorder::kCopyNotWritten:
      return ending(fileNotWrittenText(s.file, s.failure));
    default:
      return ending(unexpectedAnswerText(state));
  }
}

RecorderExchange::Decision RecordingCopyOperation::decide() {
  State& s = *state_;
  if (DeviceState != recorder::kCopyRecordTreated) return failed(DeviceState);
  // Audio and raw data are stored behind the next request. Not the last record, nor a drawn
  // screen recording's: whether it stops at the screen's last column is known only once drawn.
  if (!s.copy.complete() && !s.copy.drawsImage()) return std::nullopt;
  if (s.storeOwed) {
    DeviceState = storeAccepted();
    if (DeviceState != recorder::kCopyRecordTreated) return failed(DeviceState);
  }
  if (!s.copy.complete()) {
    s.rate = s.copy.compressionRate();
    return std::nullopt;
  }
  QString text;
  if (!s.output.complete(s.copy, &text)) return Outcome{Outcome::Ending::Failed, text};
  return Outcome{Outcome::Ending::Done, QStringLiteral("File loaded successfully!")};
}

Outcome RecordingCopyOperation::run(DeviceChannel& channel) {
  State& s = *state_;
  if (s.row < 0 || s.row >= kAddressableRecordingRows)
    return {Outcome::Ending::Failed, unaddressableRowText()};
  s.copy.start(s.decompress);
  s.buffer.clear();
  s.output.drop();
  s.failure.clear();
  s.rate.reset();
  s.storeOwed = false;
  s.answerOwed = false;
  const Outcome outcome =
      requestRecords(channel, wire::kRecorderCopy, s.row, kCopyAwaiting,
                     QStringLiteral("Error: ZAQ doesn't respond!"), [this] { return decide(); });
  s.output.drop();  // a file not completed is removed
  s.buffer.clear();
  reportProgress(true);
  return outcome;
}
