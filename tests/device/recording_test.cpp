// The Recorder's operations against the simulator: the list of recordings, and copies to .WAV,
// .HEX and the display image, with every way a copy can end.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <cerrno>
#include <cstring>

#include "AudioEncoder.h"
#include "DeviceFixture.h"
#include "Recordings.h"
#include "device/RecordingOperations.h"
#include "device/RecordingOutput.h"
#include "display/DevicePixelColor.h"
#include "recorder/AudioDecoder.h"
#include "recorder/WavHeader.h"

#ifdef _WIN32
// Windows has no per-process file size limit; the test that needs one says so and skips.
class FileSizeLimit {
 public:
  static constexpr bool kAvailable = false;
  explicit FileSizeLimit(long) {}
  bool active() const { return false; }
};
#else
#include <sys/resource.h>

#include <csignal>
// The process's file size limit lowered while it lives; a write past it then fails with EFBIG
// instead of ending the process.
class FileSizeLimit {
 public:
  static constexpr bool kAvailable = true;
  explicit FileSizeLimit(long bytes) : previousAction_(std::signal(SIGXFSZ, SIG_IGN)) {
    if (::getrlimit(RLIMIT_FSIZE, &previous_) != 0) return;
    rlimit limit = previous_;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    if (active_) ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousAction_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool active() const { return active_; }

 private:
  void (*previousAction_)(int);
  rlimit previous_{};
  bool active_ = false;
};
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using devicetest::DeviceTest;
using devicetest::waitFor;
using Ending = Outcome::Ending;

constexpr std::size_t kRecordBytes = wire::kFileDataBytes;

sim::SimRecording named(const char* name, Bytes data = Bytes(kRecordBytes, 0x11),
                        std::uint8_t flags = 0) {
  return sim::makeRawRecording(name, flags, std::move(data));
}

QByteArray bytesOf(const Bytes& b) {
  return QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()));
}

Bytes pseudoRandom(std::size_t size, std::uint32_t seed) {
  Bytes b(size);
  for (auto& byte : b) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  return b;
}

Bytes request(std::uint8_t first, std::uint8_t sub, std::uint8_t row) {
  return {first, sub, row, 0, 0};
}

// The requests of an exchange of n answers: the first, then n - 1 follow-ups.
std::vector<Bytes> requests(std::uint8_t sub, std::uint8_t row, std::size_t n) {
  std::vector<Bytes> log{request(13, sub, row)};
  log.resize(n, request(0, sub, row));
  return log;
}

// The WAV file of a recording: the header with the real lengths, then the encoder's samples.
QByteArray expectedWav(const sim::EncodedAudio& audio, std::uint8_t flags) {
  auto header = recorder::wavHeader(flags, static_cast<std::uint32_t>(audio.data.size() / 256));
  EXPECT_TRUE(recorder::completeWavHeader(header, header.size() + audio.wav.size()));
  return bytesOf(Bytes(header.begin(), header.end())) + bytesOf(audio.wav);
}

QImage displayImage() {
  QImage image(810, 490, QImage::Format_RGB888);
  image.fill(QColor(10, 20, 30));
  return image;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Ended {
  Outcome outcome;
  Progress last;  // the exact report at the end
};

class RecordingTest : public DeviceTest {
 protected:
  QString path(const QString& name) const { return folder.filePath(name); }
  // Everything in the folder, hidden files (a temporary one) included.
  QStringList entries() const {
    return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  void clearFolder() {
    for (const QString& name : entries()) {
      const QString p = path(name);
      if (QFileInfo(p).isDir()) {
        QDir(p).removeRecursively();
      } else {
        QFile::remove(p);
      }
    }
  }
  void writeOlder(const QString& name) {
    QFile old(path(name));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("kept");
  }
  // The size of the file the process has open in the folder, whether it has a name there yet or
  // not (a temporary file may have none until it is committed); -1 when there is none. Linux's
  // /proc shows the open file; on Windows the save's temporary file has a name beside its
  // target (any file that is not a finished FileN.*).
  qint64 sizeOfFileBeingWritten() const {
    const QString inside = QDir(folder.path()).canonicalPath() + QLatin1Char('/');
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System)) {
      if (fd.symLinkTarget().startsWith(inside)) return fd.size();
    }
    static const QRegularExpression finished(QStringLiteral("^File\\d+\\.(HEX|WAV|png|BMP)$"));
    for (const QFileInfo& file : QDir(folder.path()).entryInfoList(QDir::Files | QDir::Hidden)) {
      if (!finished.match(file.fileName()).hasMatch()) return file.size();
    }
    return -1;
  }
  static Ended run(DeviceSession& s, DeviceOperation& op) {
    Ended r;
    QObject::connect(&op, &DeviceOperation::progressed, &op,
                     [&r](const Progress& p) { r.last = p; });
    r.outcome = s.run(op);
    return r;
  }
  Ended copy(DeviceSession& s, int row, bool decompress, const QString& name) {
    auto& op = operation<RecordingCopyOperation>(row, decompress, path(name), displayImage());
    return run(s, op);
  }

  QTemporaryDir folder;
};

TEST_F(RecordingTest, ListGivesTheNamesInTheDevicesOrder) {
  const QStringList names = {"Messung_01", " ", QString::fromUtf8("\u20AC\u0178\u00DC"), "DisplaS",
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZ0"};
  struct Case {
    const char* framing;
    bool packed;
    std::size_t segment;
  };
  for (const Case c : {Case{"plain", false, 0}, Case{"packed records", true, 0},
                       Case{"tiny segments", false, 5}}) {
    SCOPED_TRACE(c.framing);
    sim::SimConfig config;
    config.packRecords = c.packed;
    config.maxSegment = c.segment;
    config.recordings = {named("Messung_01"), named(""), named("\x80\x9F\xDC"), named("DisplaS"),
                         named("ABCDEFGHIJKLMNOPQRSTUVWXYZ0")};
    DeviceSession& s = connect(config);
    sim.clearLog();
    auto& list = operation<RecordingListOperation>();
    const Ended r = run(s, list);
    EXPECT_EQ(r.outcome.ending, Ending::Done);
    EXPECT_EQ(r.outcome.text.toStdString(), "List loaded successfully!");
    EXPECT_EQ(list.names(), names);
    EXPECT_EQ(r.last.done, names.size());
    EXPECT_EQ(sim.commandLog(), requests(1, 0, names.size() + 1));
  }
  const bool screens[] = {false, false, false, true, false};
  for (qsizetype i = 0; i < names.size(); ++i)
    EXPECT_EQ(RecordingListOperation::isScreenRecording(names[i]), screens[i]) << i;

  // The same list run again starts from nothing: the device has no recordings now.
  sim::SimConfig one;
  one.recordings = {named("A")};
  DeviceSession& s = connect(one);
  auto& list = operation<RecordingListOperation>();
  ASSERT_TRUE(s.run(list).success());
  EXPECT_EQ(list.names(), QStringList{"A"});
  sim.setConfig({});
  EXPECT_TRUE(s.run(list).success());
  EXPECT_TRUE(list.names().isEmpty());
}

// The files are those the window writes: the WAV header with the real lengths and the encoder's
// samples, or the data records as they came; over several 64 KiB batches too.
TEST_F(RecordingTest, CopyWritesTheRecordingsFile) {
  struct Case {
    const char* name;
    std::uint8_t flags;
    std::size_t frames;  // 0: raw data instead of audio
    bool decompress;
    bool packed;
    std::size_t segment;
  };
  const Case cases[] = {
      {"WAV, one block, 24 bit", 0x00, 9000, true, false, 0},
      {"WAV, two blocks, 24 bit, split frames", 0x01, 9000, true, false, 300},
      {"WAV, sixteen blocks, rate 3, packed", 0xC4, 9000, true, true, 0},
      {"WAV, rate 1, several batches", 0x40, 120000, true, false, 0},
      {"HEX, several batches", 0x00, 0, false, false, 0},
      {"HEX of a screen recording, packed", 0x20, 0, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    config.packRecords = c.packed;
    config.maxSegment = c.segment;
    sim::EncodedAudio audio;
    QByteArray expected;
    if (c.frames != 0) {
      audio = sim::encodeAudio(sim::sineSweepWithNoise(c.frames, c.flags >> 6, c.flags), c.flags);
      config.recordings = {named("first"), sim::makeAudioRecording("Messung", c.flags, audio)};
      expected = expectedWav(audio, c.flags);
    } else {
      const Bytes data = pseudoRandom(77 * kRecordBytes, c.flags);
      config.recordings = {named("first"), named("raw", data, c.flags)};
      expected = bytesOf(data);
    }
    const Bytes& data = config.recordings[1].data;
    const std::size_t records = data.size() / kRecordBytes;
    DeviceSession& s = connect(config);
    clearFolder();
    const QString name = c.decompress ? "File1.WAV" : "File1.HEX";
    writeOlder(name);
    sim.clearLog();
    auto& op = operation<RecordingCopyOperation>(1, c.decompress, path(name), displayImage());
    const Ended r = run(s, op);
    EXPECT_EQ(r.outcome.ending, Ending::Done);
    EXPECT_EQ(r.outcome.text.toStdString(), "File loaded successfully!");
    EXPECT_TRUE(readAll(path(name)) == expected);
    EXPECT_EQ(entries(), QStringList{name});
    EXPECT_EQ(sim.commandLog(), requests(2, 1, records + 1));
    EXPECT_FALSE(op.drewImage());

    EXPECT_EQ(r.last.done, static_cast<qint64>(records * wire::kUnitsPerDataRecord));
    EXPECT_EQ(r.last.total, r.last.done);
    EXPECT_EQ(r.last.percent, 100);
    EXPECT_TRUE(r.last.picture.isNull());
    const QByteArray samples = expected.mid(c.decompress ? recorder::kWavHeaderSize : 0);
    EXPECT_DOUBLE_EQ(op.compressionRate(), double(samples.size()) / double(data.size()));
    // The caption is the rate before the last request, as the page shows it.
    recorder::FileStream decoded;
    auto decodedBytes = static_cast<std::uint32_t>((records - 1) * kRecordBytes);
    if (c.decompress) {
      decodedBytes = 0;
      for (std::size_t i = 0; i + 1 < records; ++i)
        ASSERT_TRUE(recorder::DecodeAudioRecord(data.data() + i * kRecordBytes, c.flags, decoded,
                                                decodedBytes));
    }
    EXPECT_EQ(r.last.text,
              QStringLiteral("Compression Rate: ") +
                  QLocale().toString(double(decodedBytes) / double((records - 1) * kRecordBytes),
                                     'f', 3));
  }
}

// A short last record: the length says 2.5 records, the file holds the three that came.
TEST_F(RecordingTest, CopyEndsAtTheAnnouncedLength) {
  sim::SimConfig config;
  config.recordings = {named("raw", pseudoRandom(3 * kRecordBytes, 5))};
  config.recordings[0].units = 40;
  DeviceSession& s = connect(config);
  sim.clearLog();
  EXPECT_TRUE(copy(s, 0, false, "File0.HEX").outcome.success());
  EXPECT_TRUE(readAll(path("File0.HEX")) == bytesOf(config.recordings[0].data));
  EXPECT_EQ(sim.commandLog(), requests(2, 0, 4));
}

// A decoded screen recording is drawn at bitmap column x + 4, row y + 5 of the operation's own
// image, on a blank screen; no file is written and the caller's image stays as it was.
TEST_F(RecordingTest, ScreenRecordingIsDrawnIntoTheImage) {
  std::vector<Bytes> columns = sim::testPictureColumns();
  columns.resize(16);
  for (const int flags : {0x20, 0x21, 0x24}) {
    SCOPED_TRACE(flags);
    sim::SimConfig config;
    config.recordings = {
        sim::makeScreenRecording("DisplaS", columns, static_cast<std::uint8_t>(flags))};
    DeviceSession& s = connect(config);
    const QImage before = displayImage();
    auto& op = operation<RecordingCopyOperation>(0, true, path("File0.WAV"), before);
    const Ended r = run(s, op);
    EXPECT_TRUE(r.outcome.success()) << r.outcome.text.toStdString();
    EXPECT_TRUE(op.drewImage());
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(before, displayImage());
    const QImage& image = op.image();
    for (int x = 0; x < 16; ++x) {
      for (const int y : {0, 1, 2, 3, 4, 239, 478, 479}) {
        const display::Rgb want = display::DevicePixelColor(sim::testPicturePixel(x, y));
        const QRgb got = image.pixel(x + 4, y + 5);
        EXPECT_TRUE(qRed(got) == want.r && qGreen(got) == want.g && qBlue(got) == want.b)
            << x << "," << y;
      }
    }
    // Past the 16 columns the screen is blank, whatever the image held; its frame band stays.
    EXPECT_EQ(image.pixel(20, 100), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(803, 484), qRgb(255, 255, 255));
    for (const QPoint frame : {QPoint(3, 100), QPoint(20, 4), QPoint(804, 100), QPoint(20, 485)})
      EXPECT_EQ(image.pixel(frame), before.pixel(frame)) << frame.x() << "," << frame.y();
    EXPECT_EQ(r.last.picture, image);
  }
}

// A screen recording holds one screen: 800 columns, 100 data records. One that announces more
// is refused at its header; one that announces no length and never ends is stopped once it has
// filled the screen. A whole screen is copied as it comes.
TEST_F(RecordingTest, AScreenRecordingEndsAtTheScreensLastColumn) {
  const char* tooLong =
      "The screen recording is longer than the screen (800 columns at most); the copy was stopped.";
  struct Case {
    const char* name;
    bool endless;
    std::uint32_t units;
    Ending ending;
    const char* text;
    std::size_t requests;
  };
  const Case cases[] = {
      {"a whole screen", false, 0, Ending::Done, "File loaded successfully!", 101},
      {"endless, no length", true, 0, Ending::Failed, tooLong, 101},
      {"endless, length 0xFFFFFFFF", true, 0xFFFFFFFF, Ending::Failed, tooLong, 1},
      {"one record more than a screen", false, 1616, Ending::Failed, tooLong, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    config.recordings = {sim::makeScreenRecording("DisplaS", sim::testPictureColumns(), 0x20)};
    config.recordings[0].units = c.units;
    config.recorderEndless = c.endless;
    DeviceSession& s = connect(config);
    sim.clearLog();
    RecordingCopyOperation op(0, true, path("File0.WAV"), displayImage());
    // A copy that is never stopped fails here instead of running on.
    QTimer::singleShot(3000, &op, [&op] { op.cancel(); });
    const Ended r = run(s, op);
    EXPECT_EQ(r.outcome.ending, c.ending);
    EXPECT_EQ(r.outcome.text.toStdString(), c.text);
    EXPECT_EQ(sim.commandLog(), requests(2, 0, c.requests));
    EXPECT_TRUE(op.drewImage());
    EXPECT_TRUE(entries().isEmpty());
    if (c.requests > 1) {
      // The screen filled to its last column, and not beyond.
      const QImage& image = op.image();
      for (const int x : {0, 799}) {
        const display::Rgb want = display::DevicePixelColor(sim::testPicturePixel(x, 479));
        const QRgb got = image.pixel(x + 4, 479 + 5);
        EXPECT_TRUE(qRed(got) == want.r && qGreen(got) == want.g && qBlue(got) == want.b) << x;
      }
    }
  }
}

// The device refuses, answers wrongly, or the file cannot be had: the text says which, no file
// is left and an older one is kept.
TEST_F(RecordingTest, FailedCopiesLeaveNoFileAndKeepTheOlderOne) {
  enum Fault { NoFile, WrongSequence, Unlisted, TooLong, Unwritable };
  struct Case {
    Fault fault;
    Ending ending;
    const char* text;
    std::size_t requests;
  };
  const Case cases[] = {
      {NoFile, Ending::Failed, "No file to receive!", 1},
      {WrongSequence, Ending::Failed, "Error on reading file!", 3},
      {Unlisted, Ending::Failed, "Error: ZAQ doesn't respond!", 3},
      {TooLong, Ending::Failed, "The recording is too long for a HEX file (4 GiB at most).", 1},
      {Unwritable, Ending::Failed, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    sim::SimConfig config;
    config.recordings = {named("raw", Bytes(4 * kRecordBytes, 0x5A))};
    config.recorderNoFile = c.fault == NoFile;
    config.recorderWrongSequenceAt = c.fault == WrongSequence ? 1 : -1;
    config.recorderUnlistedAt = c.fault == Unlisted ? 1 : -1;
    if (c.fault == TooLong) {
      // The header announces more than a file may hold: refused at once.
      config.recorderEndless = true;
      config.recordings[0].units = 0xFFFFFFFF;
    }
    DeviceSession& s = connect(config);
    clearFolder();
    if (c.fault == Unwritable) {
      // A folder stands where the file should go: even root cannot replace it with a file.
      ASSERT_TRUE(QDir(folder.path()).mkdir("File0.HEX"));
    } else {
      writeOlder("File0.HEX");
    }
    sim.clearLog();
    auto& op = operation<RecordingCopyOperation>(0, false, path("File0.HEX"), displayImage());
    const Ended r = run(s, op);
    EXPECT_EQ(r.outcome.ending, c.ending);
    EXPECT_EQ(sizeOfFileBeingWritten(), -1);
    if (c.fault == Unwritable) {
      const QString prefix = fileNotWrittenText(path("File0.HEX"), QString());
      EXPECT_TRUE(r.outcome.text.startsWith(prefix) && r.outcome.text.size() > prefix.size())
          << r.outcome.text.toStdString();
      EXPECT_TRUE(QFileInfo(path("File0.HEX")).isDir());
    } else {
      EXPECT_EQ(r.outcome.text.toStdString(), c.text);
      EXPECT_EQ(readAll(path("File0.HEX")), QByteArray("kept"));
    }
    EXPECT_EQ(entries(), QStringList{"File0.HEX"});
    EXPECT_EQ(sim.commandLog(), requests(2, 0, c.requests));
  }
}

// The copy command carries the row in one byte: a row past 255 would copy another recording
// under this one's name.
TEST_F(RecordingTest, RowsPastTheCommandsReachAreRefusedWithoutAWord) {
  sim::SimConfig config;
  for (int i = 0; i < 257; ++i) {
    config.recordings.push_back(named("R", Bytes(kRecordBytes, static_cast<std::uint8_t>(i))));
  }
  DeviceSession& s = connect(config);
  for (const int row : {256, 300, -1}) {
    SCOPED_TRACE(row);
    sim.clearLog();
    const Ended r = copy(s, row, false, QStringLiteral("File%1.HEX").arg(row));
    EXPECT_EQ(r.outcome.ending, Ending::Failed);
    EXPECT_EQ(r.outcome.text.toStdString(),
              "The device can copy only the first 256 recordings of its list.");
    EXPECT_EQ(sim.commandCount(), 0u);
  }
  EXPECT_TRUE(entries().isEmpty());
  sim.clearLog();
  EXPECT_TRUE(copy(s, 255, false, "File255.HEX").outcome.success());
  EXPECT_EQ(sim.commandLog().front(), request(13, 2, 255));
  EXPECT_EQ(readAll(path("File255.HEX")), QByteArray(kRecordBytes, char(0xFF)));
}

// A silent device or a record cut short by its frame ends each operation by the time-out, with
// the page's own text; the three run side by side on sessions of their own.
TEST_F(RecordingTest, TimeOutsEndWithThePagesTexts) {
  struct Side {
    sim::SimConfig config;
    std::unique_ptr<sim::DeviceSimulator> sim;
    std::unique_ptr<DeviceOperation> op;
    std::unique_ptr<DeviceSession> session;  // ends (and waits for the operation) first
    const char* text;
  };
  Side sides[3];
  sides[0].config.recordings = {named("A"), named("B")};
  sides[0].config.silent = true;
  sides[0].op = std::make_unique<RecordingListOperation>();
  sides[0].text = "Error on reading list!";
  for (const int i : {1, 2}) {
    sides[i].config.recordings = {named("raw", Bytes(4 * kRecordBytes, 0x5A))};
    (i == 1 ? sides[i].config.recorderSilentAt : sides[i].config.recorderCutShortAt) = 1;
    const QString name = QStringLiteral("File%1.HEX").arg(i);
    writeOlder(name);
    sides[i].op = std::make_unique<RecordingCopyOperation>(0, false, path(name), displayImage());
    sides[i].text = "Error: ZAQ doesn't respond!";
  }
  for (Side& side : sides) {
    side.sim = std::make_unique<sim::DeviceSimulator>(side.config);
    ASSERT_TRUE(side.sim->start());
    LinkSettings settings;
    settings.host = "127.0.0.1";
    settings.port = side.sim->port();
    side.session = std::make_unique<DeviceSession>(settings);
    side.session->open();
    ASSERT_TRUE(waitFor([&side] { return side.session->connected(); }));
  }
  QElapsedTimer clock;
  clock.start();
  for (Side& side : sides) ASSERT_TRUE(side.session->start(*side.op));
  ASSERT_TRUE(waitFor(
      [&sides] {
        for (const Side& side : sides)
          if (side.session->running()) return false;
        return true;
      },
      8000));
  EXPECT_GE(clock.elapsed(), 4900);
  EXPECT_LT(clock.elapsed(), 7000);
  for (const Side& side : sides) {
    EXPECT_EQ(side.op->outcome().ending, Ending::TimedOut);
    EXPECT_EQ(side.op->outcome().text.toStdString(), side.text);
  }
  EXPECT_EQ(entries(), (QStringList{"File1.HEX", "File2.HEX"}));
  EXPECT_EQ(readAll(path("File1.HEX")), QByteArray("kept"));
  EXPECT_EQ(readAll(path("File2.HEX")), QByteArray("kept"));
  EXPECT_EQ(sizeOfFileBeingWritten(), -1);
  for (Side& side : sides) side.session.reset();
}

// A lost connection ends the list and the copy with the text that says so, wherever it drops;
// the copy leaves no file and keeps an older one.
TEST_F(RecordingTest, ALostLinkEndsTheOperation) {
  const sim::EncodedAudio audio = sim::encodeAudio(sim::sineSweepWithNoise(9000, 0, 9), 0x00);
  const int last = static_cast<int>(audio.data.size() / kRecordBytes) - 1;
  ASSERT_GE(last, 3);
  struct Case {
    const char* name;
    int operation;  // 0 list, 1 copy to WAV, 2 copy to HEX
    int dropAt;     // -1 at the first request; k: follow-up request k
  };
  const Case cases[] = {{"list, at the request", 0, -1}, {"list, midway", 0, 2},
                        {"WAV, at the request", 1, -1},  {"WAV, after the header", 1, 0},
                        {"HEX, midway", 2, 2},           {"WAV, at the last record", 1, last}};
  sim::SimConfig config;
  config.recordings = {sim::makeAudioRecording("Messung_01", 0x00, audio), named("B"), named("C"),
                       named("D"), named("E")};
  DeviceSession& s = connect(config);
  std::size_t used = 0;  // the connection the last case dropped
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The session comes back by itself after each drop; the case runs on the new connection.
    ASSERT_TRUE(waitFor([&] { return s.connected() && sim.stats().connections > used; }));
    used = sim.stats().connections;
    config.dropOnNextCommand = c.dropAt < 0;
    config.recorderDropAt = c.dropAt;
    sim.setConfig(config);
    sim.clearLog();
    const QString name = c.operation == 1 ? "File0.WAV" : "File0.HEX";
    std::unique_ptr<DeviceOperation> op;
    if (c.operation == 0) {
      op = std::make_unique<RecordingListOperation>();
    } else {
      writeOlder(name);
      op =
          std::make_unique<RecordingCopyOperation>(0, c.operation == 1, path(name), displayImage());
    }
    const Outcome outcome = s.run(*op);
    EXPECT_EQ(outcome.ending, Ending::LinkLost);
    EXPECT_EQ(outcome.text.toStdString(), "Connection to the device lost!");
    // It got that far (the command the device drops at is not logged).
    EXPECT_EQ(sim.commandCount(), static_cast<std::size_t>(c.dropAt < 0 ? 0 : c.dropAt + 2));
    if (c.operation != 0) {
      EXPECT_EQ(entries(), QStringList{name});
      EXPECT_EQ(readAll(path(name)), QByteArray("kept"));
      EXPECT_EQ(sizeOfFileBeingWritten(), -1);  // nor a temporary file held open
      QFile::remove(path(name));
    }
  }
}

// A cancelled copy stops at once and leaves no file; an older one is kept. Until then the
// recording went into the temporary file as it came, not into memory.
TEST_F(RecordingTest, CancelLeavesNoFile) {
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older);
    sim::SimConfig config;
    config.recordings = {named("endless", pseudoRandom(4 * kRecordBytes, 3))};
    config.recorderEndless = true;  // never complete: only the cancel ends it
    DeviceSession& s = connect(config);
    if (older) writeOlder("File0.HEX");
    auto& op = operation<RecordingCopyOperation>(0, false, path("File0.HEX"), displayImage());
    QSignalSpy ended(&op, &DeviceOperation::finished);
    qint64 onDisk = -1;
    QObject::connect(&op, &DeviceOperation::progressed, &op, [&](const Progress& p) {
      if (op.cancelled() || p.done < 40 * 16) return;
      onDisk = sizeOfFileBeingWritten();
      op.cancel();
    });
    ASSERT_TRUE(s.start(op));
    ASSERT_TRUE(ended.wait(5000));
    EXPECT_EQ(op.outcome().ending, Ending::Cancelled);
    EXPECT_GE(onDisk, static_cast<qint64>(RecordingOutput::kBatchBytes));
    EXPECT_EQ(sizeOfFileBeingWritten(), -1);
    EXPECT_EQ(entries(), older ? QStringList{"File0.HEX"} : QStringList{});
    EXPECT_EQ(readAll(path("File0.HEX")), older ? QByteArray("kept") : QByteArray());
  }
}

// A write the file system refuses (here the process's file size limit) ends the copy with the
// system's reason: midway where a batch meets it, at the end where the whole file is smaller
// than a batch. The older file stays.
TEST_F(RecordingTest, AFailedWriteEndsTheCopyWithItsReason) {
  if (!FileSizeLimit::kAvailable) GTEST_SKIP() << "no per-process file size limit on Windows";
  struct Case {
    const char* name;
    bool decompress;
    std::size_t records;
  };
  for (const Case c : {Case{"HEX, midway", false, 40}, Case{"WAV, at the end", true, 0}}) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    // Answers that take a while: one still on its way when the copy ends is not yet there when
    // the next copy starts.
    config.latencyUs = 20000;
    if (c.decompress) {
      config.recordings = {sim::makeAudioRecording(
          "Messung_01", 0x00, sim::encodeAudio(sim::sineSweepWithNoise(6000, 0, 3), 0x00))};
    } else {
      config.recordings = {named("raw", pseudoRandom(c.records * kRecordBytes, 7))};
    }
    DeviceSession& s = connect(config);
    clearFolder();
    const QString name = c.decompress ? "File0.WAV" : "File0.HEX";
    writeOlder(name);
    sim.clearLog();

    Ended r;
    {
      const FileSizeLimit limit(4096);
      ASSERT_TRUE(limit.active());
      auto& op = operation<RecordingCopyOperation>(0, c.decompress, path(name), displayImage());
      r = run(s, op);
    }
    EXPECT_EQ(sizeOfFileBeingWritten(), -1);

    EXPECT_EQ(r.outcome.ending, Ending::Failed);
    EXPECT_EQ(r.outcome.text,
              fileNotWrittenText(path(name), QString::fromLocal8Bit(std::strerror(EFBIG))));
    EXPECT_EQ(entries(), QStringList{name});
    EXPECT_EQ(readAll(path(name)), QByteArray("kept"));
    const std::size_t all = config.recordings[0].data.size() / kRecordBytes + 1;
    if (c.decompress) {
      EXPECT_EQ(sim.commandCount(), all);
    } else {
      EXPECT_LT(sim.commandCount(), all / 2);
    }

    // A write that fails behind the next request leaves that request's answer on its way: the
    // next copy must not take it for its own first record.
    auto& again = operation<RecordingCopyOperation>(0, c.decompress, path(name), displayImage());
    const Ended r2 = run(s, again);
    EXPECT_EQ(r2.outcome.text.toStdString(), "File loaded successfully!");
    const QByteArray expected =
        c.decompress ? expectedWav(sim::encodeAudio(sim::sineSweepWithNoise(6000, 0, 3), 0x00), 0)
                     : bytesOf(config.recordings[0].data);
    EXPECT_TRUE(readAll(path(name)) == expected);
  }
}

}  // namespace
