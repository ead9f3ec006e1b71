// Copies that collect a day's work: files named after the recordings, existing files kept, the
// target folder made, JSON for scripts, and progress that names the recording under way.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "CommandFixture.h"

namespace {

// Runs copy, recordings and info in-process against the simulated device and checks the printed
// lines, the files left in the temporary folder and their contents. A test loads its recordings
// into the simulator before it calls run(). What the console records piles up from one run to the
// next, so a test clears a list before comparing it again. Files stay between runs of one test
// too, and the checks on existing files build on that.
std::vector<std::uint8_t> bytes(const char* text) {
  return std::vector<std::uint8_t>(text, text + std::strlen(text));
}

// A file that cannot be opened reads as empty, so an absent file fails the comparison instead of
// stopping the test.
QByteArray contents(const QString& file) {
  QFile f(file);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class CopyNamesTest : public CommandTest {
 protected:
  // Two names that differ only in case and a name Windows reserves for a device; row 2 stays
  // the screen recording.
  void setNamedRecordings() {
    sim::SimConfig config;
    config.recordings = sim::demoRecordings();
    // On a file system that ignores case, rows 0 and 1 would land in one file unless the copy told
    // their names apart.
    config.recordings[0].name = bytes("Messung");
    config.recordings[1].name = bytes("MESSUNG");
    config.recordings[3].name = bytes("aux");
    sim.setConfig(config);
  }
};

TEST_F(CopyNamesTest, ByNameGivesSafeDistinctNamesAndNoClobberKeepsWhatIsThere) {
  setNamedRecordings();
  ASSERT_EQ(run({"copy", "--to", dir.path(), "--name-by", "name", "--all"}), 0)
      << console.errLines.join('\n').toStdString();
  // Row 0 takes Messung, so MESSUNG counts as taken and gets _2; the reserved aux gets an
  // underscore.
  const QStringList written{shown("Messung.WAV"), shown("MESSUNG_2.WAV"), shown("ScreenS.png"),
                            shown("aux_.WAV")};
  EXPECT_EQ(console.outLines, written);
  // Sorting by name puts capitals first: MESSUNG_2 precedes Messung because E sorts before e, and
  // aux_ comes last.
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
            (QStringList{"MESSUNG_2.WAV", "Messung.WAV", "ScreenS.png", "aux_.WAV"}));

  // The next day: what is there stays, and is reported as skipped; status 0.
  ASSERT_TRUE(QFile::remove(path("MESSUNG_2.WAV")));
  // Overwrites the WAV of the first run with a text no copy produces, so any later write to it
  // shows.
  const QString old = writeFile("Messung.WAV", "yesterday");
  console.outLines.clear();
  console.errLines.clear();
  EXPECT_EQ(run({"copy", "--to", dir.path(), "--name-by", "name", "--no-clobber", "--all"}), 0);
  // Row 1 gets the same name as in the first run although row 0 is skipped now.
  EXPECT_EQ(console.outLines, QStringList{shown("MESSUNG_2.WAV")});
  EXPECT_EQ(
      console.errLines,
      (QStringList{
          QStringLiteral("Recording 0 skipped: \"%1\" exists already.").arg(shown("Messung.WAV")),
          QStringLiteral("Recording 2 skipped: \"%1\" exists already.").arg(shown("ScreenS.png")),
          QStringLiteral("Recording 3 skipped: \"%1\" exists already.").arg(shown("aux_.WAV"))}));
  EXPECT_EQ(contents(old), "yesterday");
  EXPECT_TRUE(contents(path("MESSUNG_2.WAV")).startsWith("RIFF"));

  // Without --no-clobber a file of the same name is replaced, as the window does.
  console.outLines.clear();
  // Without --name-by the name comes from the row, so this run adds File0.WAV and leaves
  // Messung.WAV alone; the run by name below is the one that replaces it.
  EXPECT_EQ(run({"copy", "--to", dir.path(), "0"}), 0);
  EXPECT_EQ(console.outLines, QStringList{shown("File0.WAV")});
  EXPECT_EQ(run({"copy", "--to", dir.path(), "--name-by", "name", "0"}), 0);
  EXPECT_TRUE(contents(old).startsWith("RIFF"));
}

TEST_F(CopyNamesTest, NoClobberByRowSkipsWithoutFailingButAFailureStillCounts) {
  setRecordings();
  // --raw writes .HEX files, so the file in the way needs that ending to collide with row 0.
  const QString kept = writeFile("File0.HEX", "mine");
  EXPECT_EQ(run({"copy", "--raw", "--no-clobber", "--to", dir.path(), "0", "1"}), 0);
  EXPECT_EQ(console.outLines, QStringList{shown("File1.HEX")});
  EXPECT_EQ(contents(kept), "mine");
  console.errLines.clear();
  // Row 0 is skipped and row 9 does not exist: each gives one error line, but only row 9 turns the
  // status into 1.
  EXPECT_EQ(run({"copy", "--raw", "--no-clobber", "--to", dir.path(), "0", "9"}), 1);
  EXPECT_EQ(console.errLines.size(), 2);
}

TEST_F(CopyNamesTest, AMissingFolderIsSaidBeforeConnectingOrMadeWithMkdir) {
  setRecordings();
  const QString folder = path("2024-05-01/site");
  EXPECT_EQ(run({"copy", "--to", folder, "0"}), 1);
  EXPECT_EQ(console.errLines,
            QStringList{QStringLiteral("The folder \"%1\" does not exist: create it, or give "
                                       "--mkdir.")
                            .arg(shown("2024-05-01/site"))});
  // Must be checked before the next run, which does connect.
  EXPECT_EQ(sim.stats().connections, 0u);
  EXPECT_EQ(run({"copy", "--to", folder, "--mkdir", "0"}), 0);
  EXPECT_EQ(console.outLines, QStringList{shown("2024-05-01/site/File0.WAV")});
  EXPECT_TRUE(QFile::exists(QDir(folder).filePath("File0.WAV")));
}

TEST_F(CopyNamesTest, JsonHoldsEachNameAsTextAndAsTheDevicesBytes) {
  sim::SimConfig config;
  config.recordings = sim::demoRecordings();
  // Holds JSON's own special characters, an escape sequence that clears a terminal, two more
  // control bytes and two bytes above ASCII.
  config.recordings[0].name = {'"', '\\', 0x1b, '[', '2', 'J', 0x7f, 0x9d, 0xdc, 0x80};
  sim.setConfig(config);
  ASSERT_EQ(run({"recordings", "--json"}), 0);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(console.outLines.join('\n').toUtf8(), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << console.outLines.join('\n').toStdString();
  const QJsonArray list = doc.array();
  ASSERT_EQ(list.size(), 4);
  const QJsonObject first = list[0].toObject();
  // The default of -1 keeps an absent row from passing as row 0.
  EXPECT_EQ(first["row"].toInt(-1), 0);
  EXPECT_EQ(first["kind"].toString(), "audio");
  // Byte 0x9d stays the control character U+009D, 0xdc becomes Ü and 0x80 becomes €.
  EXPECT_EQ(first["name"].toString(),
            QString::fromUtf8("\"\\\x1b[2J\x7f\xc2\x9d\xc3\x9c\xe2\x82\xac"));
  // The ten bytes unconverted, two digits each.
  EXPECT_EQ(first["name_hex"].toString(), "225c1b5b324a7f9ddc80");
  EXPECT_EQ(list[2].toObject()["kind"].toString(), "screen");
  EXPECT_EQ(list[3].toObject()["name"].toString(), QString::fromUtf8("Überprüfung €"));
  // Nothing on a line a terminal would act on.
  for (const QString& line : console.outLines) {
    // Looks at the raw lines, not the parsed text: control characters have to be escaped there.
    for (const QChar c : line)
      EXPECT_FALSE(c.unicode() < 0x20 || (c.unicode() >= 0x7f && c.unicode() <= 0x9f));
  }

  console.outLines.clear();
  ASSERT_EQ(run({"info", "--json"}), 0);
  ASSERT_EQ(console.outLines.size(), 1);
  EXPECT_EQ(QJsonDocument::fromJson(console.outLines[0].toUtf8()).object()["identification"],
            "LAN V03; ZAQ0010 V109");

  // The default configuration has no recordings; the output must still be a valid array.
  sim.setConfig({});
  console.outLines.clear();
  ASSERT_EQ(run({"recordings", "--json"}), 0);
  EXPECT_EQ(console.outLines, QStringList{"[]"});
}

TEST_F(CopyNamesTest, ProgressNamesTheRecordingUnderWay) {
  setRecordings();
  console.progressShown = true;
  ASSERT_EQ(run({"copy", "--to", dir.path(), "--all"}), 0);
  // The count starts at 1, so row 0 of four is 1/4; the two blanks mark where the name ends.
  for (const char* subject : {"1/4 Messung_01  ", "2/4 Messung_02  ", "3/4 ScreenS  "}) {
    EXPECT_TRUE(std::any_of(console.progressLines.begin(), console.progressLines.end(),
                            [&](const QString& l) { return l.startsWith(subject); }))
        << subject << "\n"
        << console.progressLines.join('\n').toStdString();
  }
}

}  // namespace
