// The firmware upload against the simulator: the blocks on the wire, the device's busy answers
// and refusals, the wait while it clears its memory, the time-out, a lost link and the cancel;
// and the checks before an upload.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "device/UploadOperation.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using devicetest::DeviceTest;
using devicetest::waitFor;
using firmware::UploadKind;

// The name field takes ten characters, so this name travels as VOZORE_V09 and its extension is not
// sent.
const QByteArray kSoftwareName("VOZORE_V09.ZQP");

// No period of 256: a block sent twice or out of order changes the reassembled file.
QByteArray pattern(int size) {
  QByteArray bytes(size, '\0');
  // Multiplying by 7, an odd number, gives 256 different values within a block, and the second
  // term adds 13 per block. Byte 0 is 1 and byte 256 is 14, so two neighbouring blocks cannot be
  // mistaken for each other.
  for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 8) * 13 + 1);
  return bytes;
}

Bytes toBytes(const QByteArray& a) { return Bytes(a.begin(), a.end()); }

// The top bit is always set and the low seven bits count, so headers run from 0x80 to 0xFF and
// then wrap: q = 127 gives 0xFF, q = 128 gives 0x80.
std::uint8_t header(std::uint32_t q) { return static_cast<std::uint8_t>(0x80 | (q & 0x7F)); }

// The commands an upload must send, built here from the format alone: the announcement, then
// for software three name blocks and 64 groups of [header, 4 bytes] per 256 file bytes, for the
// LAN driver [header, 256 bytes]; 0xFF past the file's end.
std::vector<Bytes> expectedCommands(UploadKind kind, const QByteArray& file,
                                    const QByteArray& name) {
  const auto size = static_cast<std::uint32_t>(file.size());
  // The announcement is five bytes without a header: the kind, then the file size with its lowest
  // byte first. A size of 1001 (0x3E9) goes out as E9 03 00 00.
  std::vector<Bytes> commands{{static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(size),
                               static_cast<std::uint8_t>(size >> 8),
                               static_cast<std::uint8_t>(size >> 16),
                               static_cast<std::uint8_t>(size >> 24)}};
  // Rounds up to whole blocks: 1001 bytes make 4 blocks, 256 make 1 and 0 make none.
  const std::size_t count = (file.size() + 255) / 256;
  // An empty file is announced and nothing more; even the name blocks are left out.
  if (count == 0) return commands;
  // The bounds check comes before the index because the last block usually reaches past the end.
  // With 1001 bytes, block 3 covers 768 to 1023, so its last 23 bytes are 0xFF.
  auto fileByte = [&](std::size_t at) {
    return at < std::size_t(file.size()) ? static_cast<std::uint8_t>(file[qsizetype(at)]) : 0xFF;
  };
  // One counter runs through name blocks and data alike and is not reset between commands. The
  // first data header is therefore 0x84 for software, after three name blocks, and 0x81 for the
  // LAN driver.
  std::uint32_t q = 1;
  if (kind == UploadKind::Software) {
    // Two zero bytes and ten name bytes fill exactly the twelve bytes of three blocks. Longer
    // names are cut and shorter ones padded with zeros; VOZORE_V09.ZQP gives {0, 0, V, O}, {Z, O,
    // R, E} and {_, V, 0, 9}.
    Bytes field{0, 0};
    for (int i = 0; i < 10; ++i) field.push_back(i < name.size() ? std::uint8_t(name[i]) : 0);
    for (std::size_t n = 0; n < 3; ++n) {
      commands.push_back(
          {header(q++), field[n * 4], field[n * 4 + 1], field[n * 4 + 2], field[n * 4 + 3]});
    }
  }
  for (std::size_t b = 0; b < count; ++b) {
    Bytes block;
    if (kind == UploadKind::Software) {
      // Each group has its own header, so a software block is 64 * 5 = 320 bytes on the wire. The
      // counter passes 127 already in the second data block, whose groups take q = 68 to 131.
      for (std::size_t g = 0; g < 64; ++g) {
        block.push_back(header(q++));
        for (std::size_t i = 0; i < 4; ++i) block.push_back(fileByte(b * 256 + g * 4 + i));
      }
    } else {
      // One header covers the whole block, making 257 bytes, so here the counter wraps only from
      // the 128th block on.
      block.push_back(header(q++));
      for (std::size_t i = 0; i < 256; ++i) block.push_back(fileByte(b * 256 + i));
    }
    commands.push_back(block);
  }
  return commands;
}

// Runs whole uploads of both kinds and compares every command with expectedCommands, which shares
// no code with the upload. The sizes cover an empty file, an exact block, a partly filled last
// block and wrapping headers.
TEST_F(DeviceTest, AnUploadDeliversTheFileBlockByBlock) {
  struct Case {
    UploadKind kind;
    const char* name;
    int size, busyBeforeAck;
  };
  for (const Case c :
       {Case{UploadKind::Software, "VOZORE_V09.ZQP", 1001, 0},
        Case{UploadKind::Software, "VOZORE_V09.ZQP", 40000, 2},  // headers wrap
        Case{UploadKind::Software, "VOZORE_V09.ZQP", 256, 0},
        Case{UploadKind::Software, "V.ZQP", 0, 0}, Case{UploadKind::Lan, "LANDRV_V03.BIN", 300, 0},
        Case{UploadKind::Lan, "L.bin", 40000, 1}, Case{UploadKind::Lan, "LANDRV_V03.BIN", 0, 0}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.size));
    sim::SimConfig config;
    config.busyBeforeAck = c.busyBeforeAck;
    DeviceSession& s = connect(config);
    // Comparison with the expected list goes by index, so the log has to begin with the
    // announcement.
    sim.clearLog();
    const QByteArray file = pattern(c.size);
    auto& upload = operation<UploadOperation>(c.kind, file, c.name);
    std::vector<Progress> seen;
    QObject::connect(&upload, &DeviceOperation::progressed, &upload,
                     [&](const Progress& p) { seen.push_back(p); });
    const Outcome outcome = s.run(upload);

    EXPECT_EQ(outcome.ending, Outcome::Ending::Done);
    EXPECT_EQ(outcome.text.toStdString(), "File transfer finished successfully!");
    EXPECT_TRUE(sim.stats().uploadComplete);
    EXPECT_EQ(sim.uploadedFile(), toBytes(file));
    EXPECT_EQ(sim.stats().violations, std::vector<std::string>{});
    const auto expected = expectedCommands(c.kind, file, c.name);
    const auto log = sim.commandLog();
    // Stops here if the counts differ, since the loop below indexes both lists with the same i.
    ASSERT_EQ(log.size(), expected.size());
    for (std::size_t i = 0; i < log.size(); ++i) EXPECT_EQ(log[i], expected[i]) << "command " << i;
    // The figure ends at the bytes sent in whole blocks, the caption changes with the second
    // block that carries file bytes.
    ASSERT_FALSE(seen.empty());
    // Padding counts as sent: 1001 bytes end at 1024, and an empty file ends at 0.
    EXPECT_EQ(seen.back().done, (c.size + 255) / 256 * 256);
    EXPECT_EQ(seen.back().total, c.size);
    // Must be exactly 100 even where done exceeds total, as with 1024 of 1001, and where both are
    // 0.
    EXPECT_EQ(seen.back().percent, 100);
    // A file of 256 bytes or less has no second data block, so its caption stays at the clearing
    // text to the end.
    EXPECT_EQ(seen.back().text.toStdString(), c.size > 256 ? "Bytes sent:" : "Clearing memory:");
  }
}

TEST_F(DeviceTest, ARefusalEndsTheUpload) {
  struct Case {
    const char* name;
    UploadKind kind;
    // failAtBlock counts from 0 after the announcement, name blocks included. For software, blocks
    // 0 to 2 are the name and block 3 is the first data block; for the LAN driver, block 0 already
    // carries data. The rows with -1 fail at the announcement instead.
    int announceAnswer, failAtBlock, failCode;
    const char* text;
    // The figure in the last progress report, which counts accepted file bytes only.
    qint64 shown;
    std::size_t commands;
  };
  const char* queue = "NACK_RX_Queue: Configuration can not be saved!";
  const char* cannotLoad = "File cannot be loaded into ZAQ!";
  // An announcement answer of 90 lets the upload go on, whereas the same code for a data block
  // ends it. In that last row the figure falls back to 0 although one data block was accepted; a
  // refusal with 6 at the same block leaves it at 256.
  for (const Case c :
       {Case{"announcement answered 0", UploadKind::Software, 0, -1, -1, queue, 0, 1},
        Case{"announcement answered 85", UploadKind::Software, 85, -1, -1, queue, 0, 1},
        Case{"announcement refused", UploadKind::Software, 3, -1, -1, cannotLoad, 0, 1},
        Case{"name block refused", UploadKind::Software, 90, 1, 3, cannotLoad, 0, 3},
        Case{"data block refused", UploadKind::Software, 90, 4, 6, cannotLoad, 256, 6},
        Case{"LAN block refused", UploadKind::Lan, 90, 2, 1, cannotLoad, 512, 4},
        Case{"90 while sending", UploadKind::Software, 90, 4, 90,
             "Exception caused by device driver!", 0, 6}}) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    config.announceAnswer = c.announceAnswer;
    config.failAtBlock = c.failAtBlock;
    config.failCode = c.failCode;
    DeviceSession& s = connect(config);
    sim.clearLog();
    auto& upload = operation<UploadOperation>(c.kind, pattern(2000), kSoftwareName);
    std::vector<Progress> seen;
    QObject::connect(&upload, &DeviceOperation::progressed, &upload,
                     [&](const Progress& p) { seen.push_back(p); });
    const Outcome outcome = s.run(upload);

    EXPECT_EQ(outcome.ending, Outcome::Ending::Failed);
    EXPECT_EQ(outcome.text.toStdString(), c.text);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().done, c.shown);
    // Nothing is retried and nothing follows the refused command.
    QTest::qWait(50);
    // The refused command itself is counted: software failing at block 4 gives the announcement
    // plus blocks 0 to 4, six commands.
    EXPECT_EQ(sim.commandLog().size(), c.commands);
  }
}

// Each busy answer counts on top of the bytes sent; the next acceptance shows the bytes again.
// While the device clears its memory, every half second of silence counts too, and the wait
// outlasts the 5-second time-out.
TEST_F(DeviceTest, BusyAnswersAndTheClearingWaitCountInTheFigure) {
  sim::SimConfig config;
  // No busy answers during the clearing, so the figure can rise there only through the half-second
  // ticks.
  config.clearingBusyCount = 0;
  // Ticks fall at 500, 1000 and so on up to 5500 ms, which makes 11 before the answer at 5600 ms.
  config.clearingDelayMs = 5600;  // the 0 that ends the clearing comes after 11 ticks
  config.busyBeforeAck = 1;
  DeviceSession& s = connect(config);
  sim.clearLog();
  const QByteArray file = pattern(768);
  auto& upload = operation<UploadOperation>(UploadKind::Software, file, kSoftwareName);
  std::vector<Progress> seen;
  QObject::connect(&upload, &DeviceOperation::progressed, &upload,
                   [&](const Progress& p) { seen.push_back(p); });
  const Outcome outcome = s.run(upload);

  EXPECT_EQ(outcome.ending, Outcome::Ending::Done);
  EXPECT_EQ(sim.uploadedFile(), toBytes(file));
  std::vector<qint64> clearing;
  for (const Progress& p : seen) {
    // Repeated reports of the same figure are folded into one, so the list holds only the changes.
    if (p.text == "Clearing memory:" && (clearing.empty() || clearing.back() != p.done)) {
      clearing.push_back(p.done);
    }
  }
  // The caption shows as soon as the device starts clearing (a report the throttle held back
  // goes out while the device is silent), then each half-second tick, from 1 to 11.
  ASSERT_GE(clearing.size(), 12u);
  // Only the first twelve entries are compared, because the caption lasts until the second data
  // block and further figures may follow under it.
  for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(clearing[i], qint64(i));
  EXPECT_EQ(seen.back().done, 768);
}

TEST_F(DeviceTest, AnUnansweredBlockTimesOut) {
  sim::SimConfig config;
  config.failAtBlock = 5;
  // With -1 as the code, block 5 is taken but gets no answer.
  config.failCode = -1;
  DeviceSession& s = connect(config);
  sim.clearLog();
  auto& upload = operation<UploadOperation>(UploadKind::Software, pattern(2000), kSoftwareName);
  std::vector<Progress> seen;
  QObject::connect(&upload, &DeviceOperation::progressed, &upload,
                   [&](const Progress& p) { seen.push_back(p); });
  QElapsedTimer clock;
  clock.start();
  const Outcome outcome = s.run(upload);
  EXPECT_EQ(outcome.ending, Outcome::Ending::TimedOut);
  EXPECT_EQ(outcome.text.toStdString(), "Timeout: Device doesn't respond!");
  // The lower bound shows that the upload waited out its 5 seconds, with 100 ms of tolerance for
  // the timers; the upper one that it did not start a second wait.
  EXPECT_GE(clock.elapsed(), 4900);
  EXPECT_LT(clock.elapsed(), 6000);
  // The announcement and blocks 0 to 5. Blocks 3 and 4 were accepted data, hence the 512 bytes
  // expected below.
  EXPECT_EQ(sim.commandLog().size(), 7u);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back().done, 512);
}

// The device drops the link when it takes command k (the announcement is command 1): the upload
// ends with the lost link's text, and nothing of it goes out on the next connection.
TEST_F(DeviceTest, ALostLinkEndsTheUpload) {
  // 2000 bytes fill 8 blocks, so a full software upload is 1 + 3 + 8 = 12 commands. The drops hit
  // the announcement, the first name block, the second data block and the seventh.
  for (const int dropAt : {1, 2, 6, 11}) {
    SCOPED_TRACE(dropAt);
    DeviceSession& s = connect();
    sim.clearLog();
    std::atomic<int> commands{0};
    sim.setCommandListener([&](const Bytes&) {
      if (++commands == dropAt) sim.dropConnection();
    });
    auto& upload = operation<UploadOperation>(UploadKind::Software, pattern(2000),
                                              kSoftwareName);  // 11 commands
    const Outcome outcome = s.run(upload);
    EXPECT_EQ(outcome.ending, Outcome::Ending::LinkLost);
    EXPECT_EQ(outcome.text.toStdString(), "Connection to the device lost!");
    EXPECT_FALSE(sim.stats().uploadComplete);
    ASSERT_TRUE(waitFor([&] { return s.connected(); }));
    // Leaves time after the reconnect for a leftover command to arrive, which would make the log
    // longer than dropAt.
    QTest::qWait(100);
    // The listener refers to this pass's counter, so it is taken off before the counter goes out
    // of scope.
    sim.setCommandListener(nullptr);
    EXPECT_EQ(sim.commandLog().size(), std::size_t(dropAt));
  }
}

TEST_F(DeviceTest, ACancelledUploadSendsNothingMore) {
  struct Case {
    const char* name;
    int cancelAt;  // -1: while the device clears its memory
  };
  for (const Case c : {Case{"while clearing", -1}, Case{"after the third data block", 6}}) {
    SCOPED_TRACE(c.name);
    sim::SimConfig config;
    config.clearingBusyCount = 0;
    // A minute is far longer than the test runs, so the cancel is sure to come while the device is
    // still clearing.
    config.clearingDelayMs = c.cancelAt < 0 ? 60000 : 0;
    config.latencyUs = 2000;
    DeviceSession& s = connect(config);
    sim.clearLog();
    auto& upload = operation<UploadOperation>(UploadKind::Software, pattern(2000), kSoftwareName);
    sim.setCommandListener([&](const Bytes&) {
      // cancelAt counts commands with the announcement as 1. For -1 the cast gives the largest
      // size_t, which no count reaches, so that case is cancelled by the test body below.
      if (sim.commandCount() == std::size_t(c.cancelAt)) upload.cancel();
    });
    ASSERT_TRUE(s.start(upload));
    if (c.cancelAt < 0) {
      ASSERT_TRUE(waitFor([&] { return sim.commandCount() == 1; }));
      QTest::qWait(100);
      upload.cancel();
    }
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitFor([&] { return !s.running(); }, 1000));
    // 200 ms is shorter than the half-second tick and the 5-second time-out, so a cancel that took
    // effect only at one of those would fail here. In the second case the span also includes the
    // commands sent before the cancel.
    EXPECT_LT(clock.elapsed(), 200);
    sim.setCommandListener(nullptr);
    EXPECT_EQ(upload.outcome().ending, Outcome::Ending::Cancelled);
    QTest::qWait(50);
    EXPECT_EQ(sim.commandCount(), std::size_t(c.cancelAt < 0 ? 1 : c.cancelAt));
    EXPECT_FALSE(sim.stats().uploadComplete);
  }
}

// The Start button's checks on plain values, in the window's order; nothing is read past a
// failed check.
TEST(UploadPlan, TheChecksBeforeAnUpload) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    // EXPECT rather than ASSERT, because a failing ASSERT returns without a value and this lambda
    // returns a string.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
  };
  const QString software = write(QStringLiteral("VOZORE_V09.ZQP"), pattern(300));
  const QString lan = write(QStringLiteral("LANDRV_V03.BIN"), pattern(300));
  const QString older = write(QStringLiteral("VOZORE_V08.ZQP"), pattern(300));
  ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("FOLDER.ZQP")));
  QFile huge(dir.filePath(QStringLiteral("HUGE_V09.ZQP")));
  // 4294967296 bytes, one more than the announcement's four size bytes can express.
  ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(qint64{1} << 32));  // sparse
  huge.close();
  // With this identification VOZORE_V09 raises no question, while VOZORE_V08 raises both.
  const QString ident = QStringLiteral("LAN V03; ZAQ0010 V109");
  const QString olderQuestion = QStringLiteral(
      "File contains older firmware than installed, do you really want to install the old "
      "version (could drive the Vozore unaccessible)?");
  const QString vx09Question = QStringLiteral(
      "File contains old firmware not compatible with newer LAN driver, please install firmware "
      "Vx09 or higher! Continue?");

  struct Case {
    const char* name;
    // path is the file that is read, dialog the name that the extension and version checks look
    // at. Rows where the two differ show which one a check uses.
    QString path, dialog;
    bool software;
    QString identification;
    QString error;  // the whole text, or a part of it after "~"
    QStringList questions;
  };
  const QString none = QStringLiteral("No connection or file available!");
  for (const Case& c : {
           Case{"no file chosen", QString(), software, true, ident, none, {}},
           Case{"file gone", dir.filePath("GONE_V09.ZQP"), software, true, ident, none, {}},
           Case{"folder",
                dir.filePath("FOLDER.ZQP"),
                software,
                true,
                ident,
                "~cannot be read: it is not a regular file",
                {}},
           Case{"4 GiB",
                huge.fileName(),
                huge.fileName(),
                true,
                ident,
                "~at most 4294967295 bytes",
                {}},
           Case{"mixed-case extension",
                software,
                dir.filePath("VOZORE_V09.Zqp"),
                true,
                ident,
                "No  *.ZQP File!",
                {}},
           Case{"software file for the LAN driver",
                software,
                software,
                false,
                ident,
                "No  *.BIN File!",
                {}},
           Case{"the dialog's name decides", lan, software, false, ident, "No  *.BIN File!", {}},
           Case{"version not a digit",
                software,
                dir.filePath("VOZORE_V0X.ZQP"),
                true,
                ident,
                "~digit",
                {}},
           Case{"identification missing", software, software, true, "LAN V03", "~Synchronize", {}},
           Case{"older firmware asks twice",
                older,
                older,
                true,
                ident,
                QString(),
                {olderQuestion, vx09Question}},
       }) {
    SCOPED_TRACE(c.name);
    const UploadPlan plan = planUpload(c.path, c.dialog, c.software, c.identification);
    // The tilde is only a marker in the table, so mid(1) removes it before the search.
    if (c.error.startsWith('~')) {
      EXPECT_TRUE(plan.error.contains(c.error.mid(1))) << plan.error.toStdString();
    } else {
      EXPECT_EQ(plan.error, c.error);
    }
    EXPECT_EQ(plan.questions, c.questions);
    // A plan with an error must not carry file bytes. A plan with questions has an empty error and
    // is not checked here.
    if (!plan.error.isEmpty()) {
      EXPECT_TRUE(plan.contents.isEmpty());
    }
  }

  for (const bool isSoftware : {true, false}) {
    const QString path = isSoftware ? software : lan;
    const UploadPlan plan = planUpload(path, path, isSoftware, ident);
    EXPECT_TRUE(plan.error.isEmpty()) << plan.error.toStdString();
    EXPECT_TRUE(plan.questions.isEmpty());
    EXPECT_EQ(plan.kind, isSoftware ? UploadKind::Software : UploadKind::Lan);
    EXPECT_EQ(plan.contents, pattern(300));
    // The full path went in as the dialog's name, yet the plan holds just the file name, without
    // its directory.
    EXPECT_EQ(plan.name, isSoftware ? QByteArray("VOZORE_V09.ZQP") : QByteArray("LANDRV_V03.BIN"));
  }
}

}  // namespace
