// Mistakes on the command line: each message says what to do instead.
#include <gtest/gtest.h>

#include "cli/CommandLine.h"
#include "cli/Commands.h"

namespace {

// Feeds command lines to the parsers alone, without a device or console, and checks text and
// status. parseCommandLine() takes the program's name first, which parse() adds; it deals with the
// global options and leaves the command's words in options.command. If it sets no exit status,
// those words go on to parseCommand(), so a mistake can surface at either stage.
ParsedCommandLine parse(const QStringList& words) {
  return parseCommandLine(QStringList{"viv71"} + words);
}

TEST(CommandLineMessages, SayWhatToDoInstead) {
  struct Case {
    QStringList words;
    QStringList said;  // each in the one error line
  };
  const Case cases[] = {
      {{"info", "--device", "127.0.0.1:5555"},
       {"'--device' is a global option", "before the command word", "viv71 --device"}},
      {{"copy", "-q", "0"}, {"'-q' is a global option"}},
      {{"recordings", "--connect-timeout=5"}, {"'--connect-timeout' is a global option"}},
      {{"recordngs"}, {"unknown command 'recordngs'; did you mean 'recordings'?"}},
      {{"screen"}, {"did you mean 'screenshot'?"}},
      {{"Info"}, {"did you mean 'info'?"}},
      {{"help", "flsh"}, {"did you mean 'flash'?"}},
      {{"copy", "--name-by", "date", "0"}, {"bad --name-by 'date', expected row or name"}},
      {{"copy", "--mkdir", "0"}, {"--mkdir needs --to DIR"}},
      {{"flash", "LANDRV_V04.BIN"}, {"'LANDRV_V04.BIN' is a LAN driver: give --lan"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.join(' ').toStdString());
    ParsedCommandLine line = parse(c.words);
    QString err = line.err;
    int status = line.exitStatus.value_or(-1);
    if (!line.exitStatus) {
      // The first stage found nothing wrong, so the second has to refuse the words; its text and
      // status replace the first's.
      const ParsedCommand command = parseCommand(line.options.command);
      ASSERT_FALSE(command.command);
      err = command.err;
      status = command.exitStatus;
    }
    EXPECT_EQ(status, 2);
    // Exactly one line break: the message is a single line.
    EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
    for (const QString& part : c.said) EXPECT_TRUE(err.contains(part)) << err.toStdString();
  }
  // Nothing near enough: no guess.
  EXPECT_FALSE(parse({"reboot"}).err.contains("did you mean"));
}

TEST(CommandLineMessages, HelpShowsTheProgramsOrACommandsOptions) {
  const ParsedCommandLine all = parse({"help"});
  // The status is optional, and an unset one does not equal 0, so this also checks that help ends
  // the run.
  EXPECT_EQ(all.exitStatus, 0);
  EXPECT_EQ(all.out, parse({"--help"}).out);
  const ParsedCommandLine copy = parse({"help", "copy"});
  EXPECT_EQ(copy.exitStatus, 0);
  // Both spellings must give the same text, though they take different ways: one through the
  // global parser, one through the command's own.
  EXPECT_EQ(copy.out, parseCommand({"copy", "--help"}).out);
  for (const char* option : {"--name-by", "--no-clobber", "--mkdir", "Global options", "--device"})
    EXPECT_TRUE(copy.out.contains(option)) << option;
  EXPECT_TRUE(parse({"help", "slots"}).out.contains("write [--yes] FILE.Mem"));
  EXPECT_TRUE(parse({"help", "slots", "clear"}).out.contains("clear [--yes]"));
  EXPECT_TRUE(parse({"help", "help"}).out.contains("Commands"));
}

}  // namespace
