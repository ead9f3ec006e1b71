// Reading the command line: what runs, what prints help or the version, and what is refused.
#include <QTest>

#include "cli/CommandLine.h"
#include "link/Wire.h"

// Each _data slot fills a table, and Qt Test runs the slot of the same name once per row, so a new
// case is a new row. The parser returns its texts and exit status instead of printing or exiting,
// which lets one process try them all.
class TestCommandLine : public QObject {
  Q_OBJECT

 private slots:
  void accepted_data();
  void accepted();
  void refused_data();
  void refused();
  void helpAndVersion();
};

namespace {
// Builds the list as a program receives it, its own path first. The text is cut at every space, so
// no argument here can contain one.
QStringList commandLine(const QString& arguments) {
  QStringList args{QStringLiteral("/usr/bin/viv71")};
  // Splitting an empty text would give one empty argument, not none.
  if (!arguments.isEmpty()) args += arguments.split(QLatin1Char(' '));
  return args;
}
}  // namespace

void TestCommandLine::accepted_data() {
  QTest::addColumn<QString>("arguments");
  QTest::addColumn<QString>("host");
  QTest::addColumn<int>("port");
  QTest::addColumn<bool>("allPages");
  // Taken from the link's constants, so the rows stay right if the defaults change.
  const QString defaultHost = QString::fromLatin1(wire::kDefaultHost);
  const int defaultPort = wire::kDefaultPort;
  QTest::newRow("nothing keeps the form's address") << "" << defaultHost << defaultPort << false;
  QTest::newRow("host and port") << "--device 127.0.0.1:4000"
                                 << "127.0.0.1" << 4000 << false;
  QTest::newRow("host alone keeps the port") << "--device localhost"
                                             << "localhost" << defaultPort << false;
  QTest::newRow("= form, highest port") << "--device=127.0.0.1:65535"
                                        << "127.0.0.1" << 65535 << false;
  QTest::newRow("all pages") << "--all-pages" << defaultHost << defaultPort << true;
  QTest::newRow("device and all pages") << "--all-pages --device 127.0.0.1:1"
                                        << "127.0.0.1" << 1 << true;
  QTest::newRow("the last device counts") << "--device localhost:7 --device 127.0.0.1:9"
                                          << "127.0.0.1" << 9 << false;
  // The values offscreen, fusion, x and T must be taken together with their options: left over,
  // they would count as extra arguments, which are refused. Both one and two dashes occur, and
  // both the spaced and the = form.
  QTest::newRow("Qt's own options are left to Qt")
      << "-platform offscreen --device 127.0.0.1:5 -style fusion -reverse --platformtheme x "
         "-style=fusion -qwindowtitle T"
      << "127.0.0.1" << 5 << false;
}

void TestCommandLine::accepted() {
  QFETCH(QString, arguments);
  QFETCH(QString, host);
  QFETCH(int, port);
  QFETCH(bool, allPages);
  const ParsedCommandLine parsed = parseCommandLine(commandLine(arguments));
  // An empty exitStatus means the program goes on to run; a set one means it ends with that
  // status.
  QVERIFY2(!parsed.exitStatus, qPrintable(parsed.err));
  QVERIFY(parsed.out.isEmpty() && parsed.err.isEmpty());
  QCOMPARE(QString::fromStdString(parsed.options.link.host), host);
  // The cast matches the int column, since QCOMPARE wants both sides of one type.
  QCOMPARE(int(parsed.options.link.port), port);
  QCOMPARE(parsed.options.allPages, allPages);
}

void TestCommandLine::refused_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("named");  // the error line names what was wrong
  auto row = [](const char* name, QStringList args, const char* named) {
    QTest::newRow(name) << args << QString::fromUtf8(named);
  };
  row("unknown long option", {"--bogus"}, "bogus");
  row("unknown short option", {"-x"}, "x");
  // One dash does not reach the long option, although Qt's own options in the accepted rows may
  // have one.
  row("old single-dash spelling", {"-device", "127.0.0.1"}, "d");
  row("value on a flag", {"--all-pages=yes"}, "all-pages");
  row("device without value", {"--device"}, "--device");
  // The next option is not swallowed as the host name.
  row("device followed by an option", {"--device", "--all-pages"}, "--device");
  row("empty device", {"--device", ""}, "--device");
  // A colon calls for something on both sides, while a bare host is accepted. Ports run from 1 to
  // 65535, and both ends are accepted rows, so 0 and 65536 test the first values outside.
  row("empty host", {"--device", ":5555"}, ":5555");
  row("port 0", {"--device", "127.0.0.1:0"}, "127.0.0.1:0");
  row("port above 65535", {"--device", "127.0.0.1:65536"}, "127.0.0.1:65536");
  row("port not a number", {"--device", "127.0.0.1:55x"}, "127.0.0.1:55x");
  row("empty port", {"--device", "127.0.0.1:"}, "127.0.0.1:");
  // An earlier good address does not make up for a later bad one.
  row("a bad device among good ones", {"--device", "127.0.0.1:1", "--device", "h:0"}, "h:0");
  row("extra argument", {"--device", "127.0.0.1:1", "file.zqp"}, "file.zqp");
  // The status must be 2 here, not the 0 that help alone gives.
  row("an error wins over help", {"--help", "--bogus"}, "bogus");
}

void TestCommandLine::refused() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, named);
  const ParsedCommandLine parsed =
      parseCommandLine(QStringList{QStringLiteral("viv71")} + arguments);
  // Compared as an optional, so a missing status fails as well as a wrong one.
  QCOMPARE(parsed.exitStatus, std::optional<int>(2));
  QVERIFY(parsed.out.isEmpty());
  // One line to stderr that names the culprit and points to the help.
  QVERIFY2(parsed.err.startsWith(QStringLiteral("viv71: ")), qPrintable(parsed.err));
  QVERIFY2(parsed.err.contains(named), qPrintable(parsed.err));
  QVERIFY2(parsed.err.endsWith(QStringLiteral("(see --help)\n")), qPrintable(parsed.err));
  // Together with the ending checked above, a single newline proves that the message is one line.
  QCOMPARE(parsed.err.count(QLatin1Char('\n')), 1);
}

void TestCommandLine::helpAndVersion() {
  for (const char* option : {"--help", "-h"}) {
    const ParsedCommandLine help = parseCommandLine(commandLine(QString::fromLatin1(option)));
    QCOMPARE(help.exitStatus, std::optional<int>(0));
    QVERIFY(help.err.isEmpty());
    // The usage line names the program, not whichever executable runs the parser.
    QVERIFY2(help.out.startsWith(QStringLiteral("Usage: viv71 [options]\n")), qPrintable(help.out));
    for (const char* listed : {"--help", "--version", "--device <HOST[:PORT]>", "--all-pages"}) {
      QVERIFY2(help.out.contains(QLatin1String(listed)), listed);
    }
  }
  // Help and version end the run even next to a device address.
  for (const char* option : {"--version", "-v"}) {
    // The address is valid, so the version request alone ends the run, before any window or
    // connection is needed.
    const ParsedCommandLine version =
        parseCommandLine(commandLine(QStringLiteral("--device 127.0.0.1:1 ") + option));
    QCOMPARE(version.exitStatus, std::optional<int>(0));
    QVERIFY(version.err.isEmpty());
    QCOMPARE(version.out, QStringLiteral("viv71 ") + programVersion() + QLatin1Char('\n'));
  }
  // At least two numbers joined by dots: 1.2 and 1.2.3 match, but 1 and 1.2-beta do not.
  QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+(\\.\\d+)*$"))
               .match(programVersion())
               .hasMatch(),
           qPrintable(programVersion()));
}

// The parser is tested under a QCoreApplication, so no display or platform plugin is needed.
QTEST_GUILESS_MAIN(TestCommandLine)
#include "tst_commandline.moc"
