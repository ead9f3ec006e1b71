#include "device/RecordingOperations.h"

#include <QLocale>
#include <algorithm>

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

// Moves what a record produced on to the output file; the file header starts that file.
void RecordingCopyOperation::passOn(bool header) {
  State& s = *state_;
  QString reason;
  if (header) s.output.drop();
  const bool open = !header || !s.copy.savesFile() || s.output.restart(s.file, &reason);
  if (open && s.output.passOn(s.buffer, &reason)) return;
  s.failure = reason;
  DeviceState = recorder::kCopyNotWritten;
}

void RecordingCopyOperation::fileHeader(const std::uint8_t* record) {
  if (!takesRecord()) return;
  State& s = *state_;
  DeviceState = s.copy.fileHeader(record, s.buffer);
  if (DeviceState != recorder::kCopyRecordTreated) return;
  if (s.copy.drawsImage()) {
    recorder::blankRecordingScreen(s.image.bits(), static_cast<std::size_t>(s.image.bytesPerLine()),
                                   s.image.width(), s.image.height());
  }
  passOn(true);
}

void RecordingCopyOperation::fileData(const std::uint8_t* record) {
  if (!takesRecord()) return;
  State& s = *state_;
  recorder::RecordingCopy::ImageTarget target;
  if (s.copy.drawsImage()) {
    // bits() each time: a progress report may share the image, which is then copied first.
    target = {s.image.bits(), static_cast<std::size_t>(s.image.bytesPerLine()), s.image.width(),
              s.image.height()};
  }
  DeviceState = s.copy.fileData(record, s.buffer, target);
  if (DeviceState == recorder::kCopyRecordTreated) passOn(false);
  reportProgress();
}

RecorderExchange::Decision RecordingCopyOperation::decide() {
  State& s = *state_;
  const auto failed = [](QString text) {
    return Outcome{Outcome::Ending::Failed, std::move(text)};
  };
  switch (DeviceState) {
    case wire::kRecEndOfList:
      return failed(QStringLiteral("No file to receive!"));
    case recorder::kCopyRecordFailed:
      return failed(QStringLiteral("Error on reading file!"));
    case recorder::kCopyTooLong:
      return failed(recordingTooLongText(s.copy));
    case recorder::kCopyNotWritten:
      return failed(fileNotWrittenText(s.file, s.failure));
    case recorder::kCopyRecordTreated:
      break;
    default:
      return failed(unexpectedAnswerText(DeviceState));
  }
  if (s.copy.complete()) {
    QString text;
    if (!s.output.complete(s.copy, &text)) return failed(text);
    return Outcome{Outcome::Ending::Done, QStringLiteral("File loaded successfully!")};
  }
  if (s.copy.ReceivedUnits != 0) {
    s.rate = s.copy.compressionRate();
  }
  return std::nullopt;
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
  const Outcome outcome =
      requestRecords(channel, wire::kRecorderCopy, s.row, kCopyAwaiting,
                     QStringLiteral("Error: ZAQ doesn't respond!"), [this] { return decide(); });
  s.output.drop();  // a file not completed is removed
  s.buffer.clear();
  reportProgress(true);
  return outcome;
}
