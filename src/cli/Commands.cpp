/*
 * Knows the command words and turns a command line's words into a Command to run, or into a help
 * or usage text. parseCommand works in two steps: the word, and for slots its action, picks the
 * kind and the options the parser accepts; then a switch on the kind checks the values and fills
 * the Command. The first mistake found ends the parsing through usage. The table kWords serves the
 * word check, the suggestion and the command list, while parseCommand compares the words itself,
 * so a new command needs an entry in both.
 */
#include "cli/Commands.h"

#include <QCommandLineParser>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "cli/Program.h"
#include "display/ScanGeometry.h"
#include "firmware/FirmwareVersion.h"
#include "link/Wire.h"

namespace {

// Has to stay equal to exitstatus::kUsage in CommandRunner.h.
constexpr int kUsageError = 2;

// One command as the overall help lists it. Only name takes part in recognising a word; the other
// two are text for commandsHelp.
struct Word {
  const char* name;
  const char* arguments;
  const char* summary;
};
// The order is that of the help, and of two equally near words the earlier one is suggested. Names
// must be in lower case, because nearestCommandWord lowers only the typed word before comparing.
constexpr Word kWords[] = {
    {"info", "[--json]", "print the device's identification, e.g. \"LAN V03; ZAQ0010 V109\""},
    {"screenshot", "[--area X,Y,W,H] FILE",
     "scan the device screen into FILE (.png or .bmp): exactly the W x H device pixels"},
    {"recordings", "[--json]", "one line per recording: ROW<TAB>audio|screen<TAB>NAME"},
    {"copy", "[--raw] [--to DIR [--mkdir]] [--name-by row|name] [--no-clobber] ROW...|--all",
     "audio to DIR/FileROW.WAV, screen to DIR/FileROW.png; --raw: DIR/FileROW.HEX"},
    {"flash", "[--lan] [--yes] FILE",
     "upload device software (.ZQP), or with --lan a LAN driver (.BIN)"},
    {"slots", "read FILE.Mem | write [--yes] FILE.Mem | clear [--yes]",
     "the ZAQ74's 63 memory slots into a memory file, from one, or cleared"},
    {"help", "[COMMAND]", "this help, or a command's options"},
};

// The program's options, which go before the command word.
constexpr const char* kGlobalOptions[] = {"--device", "-q", "--quiet", "--connect-timeout",
                                          "--all-pages"};
// help fills in the program's name, the default host and the default port, in this order.
constexpr const char* kGlobalOptionsHelp =
    "\nGlobal options, given before the command word (see %1 --help):\n"
    "  --device HOST[:PORT]       the device's address (default %2:%3)\n"
    "  -q, --quiet                no progress and no success messages\n"
    "  --connect-timeout SECONDS  how long to wait for the device (default 10)\n";

// A global option among a command's arguments (up to "--"): its name, else empty.
QString misplacedGlobalOption(const QStringList& args) {
  for (const QString& arg : args) {
    // After "--" everything is a plain argument, so a file may be called "-q" there.
    if (arg == QLatin1String("--")) break;
    // Cut at the equals sign, so "--device=HOST" is recognised just like "--device HOST".
    const QString name = arg.section(QLatin1Char('='), 0, 0);
    for (const char* option : kGlobalOptions) {
      if (name == QLatin1String(option)) return name;
    }
  }
  return {};
}

// Edits (insert, delete, replace) that turn a into b.
qsizetype editDistance(const QString& a, const QString& b) {
  // One row of the distance table is enough: after pass i, row[j] is the number of edits from the
  // first i letters of a to the first j letters of b.
  QList<qsizetype> row(b.size() + 1);
  // Starting from nothing, j letters take j inserts.
  for (qsizetype j = 0; j <= b.size(); ++j) row[j] = j;
  for (qsizetype i = 1; i <= a.size(); ++i) {
    // Keeps the value up and to the left, which the loop below would otherwise have overwritten by
    // the time it is needed.
    qsizetype diagonal = row[0];
    row[0] = i;
    for (qsizetype j = 1; j <= b.size(); ++j) {
      const qsizetype above = row[j];
      // The three choices are delete, insert, and keep or replace. For "cpy" and "copy" the rows
      // end as 1 0 1 2 3, then 2 1 1 1 2, then 3 2 2 2 1, so the distance is 1: the missing "o".
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The command may be two words, as in "slots write: missing FILE", and the hint then names the
// help of that very action.
ParsedCommand usage(const QString& command, QString what) {
  if (what.endsWith(QLatin1Char('.'))) what.chop(1);
  ParsedCommand result;
  result.exitStatus = kUsageError;
  result.err = programName() + QStringLiteral(" ") + command + QStringLiteral(": ") + what +
               QStringLiteral(" (see ") + programName() + QLatin1Char(' ') + command +
               QStringLiteral(" --help)\n");
  return result;
}

ParsedCommand help(const QString& usageLine, const QCommandLineParser& parser) {
  QString text = parser.helpText();
  // Qt's own usage line is replaced, since it knows neither the command word nor the order of its
  // arguments.
  const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
  ParsedCommand result;
  // The first arg call replaces %1 and %2 together; the port then goes to %3, the lowest
  // placeholder left.
  result.out = QStringLiteral("Usage: ") + programName() + QStringLiteral(" [options] ") +
               usageLine + (firstLineEnd < 0 ? QString() : text.mid(firstLineEnd)) +
               QString::fromLatin1(kGlobalOptionsHelp)
                   .arg(programName(), QLatin1String(wire::kDefaultHost))
                   .arg(wire::kDefaultPort);
  return result;
}

// X,Y,W,H inside the device screen, W and H at least 1.
std::optional<ScanArea> parseArea(const QString& text) {
  // Four digits at most keep each number and the sums below far within int, and a minus sign does
  // not match, so X and Y cannot be negative.
  static const QRegularExpression form(
      QStringLiteral("^(\\d{1,4}),(\\d{1,4}),(\\d{1,4}),(\\d{1,4})$"));
  const QRegularExpressionMatch m = form.match(text);
  if (!m.hasMatch()) return std::nullopt;
  const ScanArea a{m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                   m.captured(4).toInt()};
  // The far edge may touch the screen's edge but not pass it. On a screen 800 wide, 0,0,800,480
  // fits, while 1,0,800,480 ends at 801 and is refused.
  if (a.width < 1 || a.height < 1 || a.x + a.width > display::kScreenWidth ||
      a.y + a.height > display::kScreenHeight)
    return std::nullopt;
  return a;
}

bool hasExtension(const QString& file, std::initializer_list<const char*> extensions) {
  for (const char* e : extensions) {
    if (file.endsWith(QLatin1String(e), Qt::CaseInsensitive)) return true;
  }
  return false;
}

// A LAN driver given as device software, or the other way round: what to give instead.
std::optional<QString> flashHint(const QString& file, bool lan) {
  // suffix() returns the part after the last dot without the dot, which is put back for the
  // comparison.
  const QByteArray suffix = QByteArray(".") + QFileInfo(file).suffix().toLocal8Bit();
  // Only an extension known to belong to the other kind is refused here. An unknown one gives no
  // hint and passes.
  if (!lan && firmware::isLanExtension(suffix.toStdString()))
    return QStringLiteral("'%1' is a LAN driver: give --lan to upload it").arg(file);
  if (lan && firmware::isSoftwareExtension(suffix.toStdString()))
    return QStringLiteral("'%1' is device software: leave out --lan to upload it").arg(file);
  return std::nullopt;
}

}  // namespace

// The comparison is exact, including the case of letters: "Info" is refused, and
// nearestCommandWord then suggests "info".
bool isCommandWord(const QString& word) {
  for (const Word& w : kWords) {
    if (word == QLatin1String(w.name)) return true;
  }
  return false;
}

QString nearestCommandWord(const QString& word) {
  QString nearest;
  // Only a strictly smaller distance replaces the best so far, so 3 itself never counts as near.
  qsizetype best = 3;  // more edits than two is another word
  for (const Word& w : kWords) {
    const QString name = QLatin1String(w.name);
    // A word's start ("rec") is as good as one edit.
    const qsizetype d = word.size() >= 2 && name.startsWith(word, Qt::CaseInsensitive)
                            ? 1
                            : editDistance(word.toLower(), name);
    if (d < best) {
      best = d;
      nearest = name;
    }
  }
  return nearest;
}

QString commandsHelp() {
  // The numbers in this text repeat those in exitstatus and must change together with them.
  QString text = QStringLiteral(
      "\nCommands (no window; status 0 done, 1 failed, 2 usage error, 3 no "
      "device, 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP):\n");
  for (const Word& w : kWords) {
    text += QStringLiteral("  %1 %2\n      %3\n")
                .arg(QLatin1String(w.name), QLatin1String(w.arguments), QLatin1String(w.summary));
  }
  text += QStringLiteral("\n'%1 COMMAND --help' shows a command's options.\n").arg(programName());
  return text;
}

ParsedCommand parseCommand(const QStringList& words) {
  // An empty list gives an empty word, which ends in the unknown command branch instead of reading
  // out of range.
  const QString word = words.value(0);
  // For slots, name grows to include the action and is used in error messages; word stays the bare
  // command word.
  QString name = word;
  QStringList rest = words.mid(1);
  QCommandLineParser parser;
  // With this mode "-area" is read like "--area", not as a row of one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption helpOption({QStringLiteral("h"), QStringLiteral("help")},
                                      QStringLiteral("Show this help and exit."));
  parser.addOption(helpOption);
  // The options are all built here, but each branch below adds only its command's own, so the
  // parser refuses the others as unknown.
  const QCommandLineOption area(QStringLiteral("area"),
                                QStringLiteral("The rectangle of device pixels (default "
                                               "0,0,800,480)."),
                                QStringLiteral("X,Y,W,H"));
  const QCommandLineOption raw(QStringLiteral("raw"),
                               QStringLiteral("Copy the bytes as they are into FileROW.HEX."));
  const QCommandLineOption to(QStringLiteral("to"),
                              QStringLiteral("Write the files into DIR (default: the current "
                                             "folder)."),
                              QStringLiteral("DIR"));
  const QCommandLineOption all(QStringLiteral("all"),
                               QStringLiteral("Copy every recording on the device."));
  const QCommandLineOption lan(QStringLiteral("lan"),
                               QStringLiteral("FILE is a LAN driver (.BIN), not device software."));
  const QCommandLineOption mkdir(
      QStringLiteral("mkdir"), QStringLiteral("Create DIR (and its parents) when it is missing."));
  const QCommandLineOption nameBy(
      QStringLiteral("name-by"),
      QStringLiteral("row: FileROW, as the window names them (default); name: the recording's own "
                     "name, made safe for file names on Linux and Windows, with _2, _3 ... where "
                     "two would be the same."),
      QStringLiteral("row|name"), QStringLiteral("row"));
  const QCommandLineOption noClobber(
      QStringLiteral("no-clobber"),
      QStringLiteral("Keep a file that exists already: its recording is skipped (not an error)."));
  const QCommandLineOption json(QStringLiteral("json"),
                                QStringLiteral("Print JSON (UTF-8) for scripts."));
  const QCommandLineOption yes(QStringLiteral("yes"),
                               QStringLiteral("Answer every question with Yes (needed without a "
                                              "terminal)."));

  Command c;
  QString usageLine = word;
  QString positional;
  if (word == QLatin1String("info")) {
    c.kind = Command::Kind::Info;
    parser.addOption(json);
    usageLine += QStringLiteral(" [--json]");
  } else if (word == QLatin1String("screenshot")) {
    c.kind = Command::Kind::Screenshot;
    parser.addOption(area);
    usageLine += QStringLiteral(" [--area X,Y,W,H] FILE");
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("The picture: .png or .bmp."));
  } else if (word == QLatin1String("recordings")) {
    c.kind = Command::Kind::Recordings;
    parser.addOption(json);
    usageLine += QStringLiteral(" [--json]");
  } else if (word == QLatin1String("copy")) {
    c.kind = Command::Kind::Copy;
    parser.addOptions({raw, to, mkdir, nameBy, noClobber, all});
    usageLine += QStringLiteral(
        " [--raw] [--to DIR [--mkdir]] [--name-by row|name] [--no-clobber] ROW...|--all");
    parser.addPositionalArgument(QStringLiteral("ROW"),
                                 QStringLiteral("A recording's row, as 'recordings' lists it."));
  } else if (word == QLatin1String("flash")) {
    c.kind = Command::Kind::Flash;
    parser.addOptions({lan, yes});
    usageLine += QStringLiteral(" [--lan] [--yes] FILE");
    parser.addPositionalArgument(
        QStringLiteral("FILE"), QStringLiteral("The device software (.ZQP) or LAN driver (.BIN)."));
  } else if (word == QLatin1String("slots")) {
    // The action is read before the parser runs, because it decides which options exist. It must
    // therefore come first: "slots --yes clear" is refused with "--yes" as an unknown action.
    const QString action = rest.value(0);
    if (action == QLatin1String("read")) {
      c.kind = Command::Kind::SlotsRead;
      parser.addPositionalArgument(QStringLiteral("FILE.Mem"),
                                   QStringLiteral("The memory file to write."));
      usageLine += QStringLiteral(" read FILE.Mem");
    } else if (action == QLatin1String("write")) {
      c.kind = Command::Kind::SlotsWrite;
      parser.addOption(yes);
      parser.addPositionalArgument(QStringLiteral("FILE.Mem"),
                                   QStringLiteral("The memory file to send."));
      usageLine += QStringLiteral(" write [--yes] FILE.Mem");
    } else if (action == QLatin1String("clear")) {
      c.kind = Command::Kind::SlotsClear;
      parser.addOption(yes);
      usageLine += QStringLiteral(" clear [--yes]");
    } else if (action == QLatin1String("--help") || action == QLatin1String("-h")) {
      // Here the help option stands where the action should be, so it is answered at once, with
      // the usage of all three actions.
      usageLine += QStringLiteral(" read FILE.Mem | write [--yes] FILE.Mem | clear [--yes]");
      return help(usageLine, parser);
    } else {
      return usage(word, action.isEmpty() ? QStringLiteral("missing read, write or clear")
                                          : QStringLiteral("unknown action '%1'").arg(action));
    }
    // For "slots write --yes a.Mem" the name is now "slots write", and "--yes a.Mem" is left for
    // the parser.
    name += QLatin1Char(' ') + action;
    rest = rest.mid(1);
  } else {
    // The word help is in kWords but has no branch of its own, since parseCommandLine answers it
    // before it comes to this.
    return usage(word, QStringLiteral("unknown command"));
  }

  // Looked for before parsing, because the parser would only call such an option unknown and not
  // say where it belongs.
  const QString global = misplacedGlobalOption(rest);
  if (!global.isEmpty()) {
    return usage(name, QStringLiteral("'%1' is a global option: give it before the command word, "
                                      "as in '%2 %1 ... %3'")
                           .arg(global, programName(), word));
  }
  // The parser takes the first entry for the program's name and skips it; without one, the
  // command's first argument would be lost.
  if (!parser.parse(QStringList{programName()} + rest)) return usage(name, parser.errorText());
  // Comes before the arguments are counted, so "copy --help" is not refused for its missing ROW.
  if (parser.isSet(helpOption)) return help(usageLine, parser);
  const QStringList args = parser.positionalArguments();
  // Empty when exactly n arguments were given, else the finished error. With too many, args[n] is
  // the first one in excess: the second argument when one file is wanted.
  const auto wantFiles = [&](int n) -> std::optional<ParsedCommand> {
    if (args.size() < n) return usage(name, QStringLiteral("missing FILE"));
    if (args.size() > n)
      return usage(name, QStringLiteral("unexpected argument '%1'").arg(args[n]));
    return std::nullopt;
  };

  switch (c.kind) {
    case Command::Kind::Info:
    case Command::Kind::Recordings:
      c.json = parser.isSet(json);
      // These commands take no plain arguments either, so they share the check below.
      [[fallthrough]];
    case Command::Kind::SlotsClear:
      if (auto bad = wantFiles(0)) return *bad;
      break;
    case Command::Kind::Screenshot:
      if (auto bad = wantFiles(1)) return *bad;
      c.file = args[0];
      if (!hasExtension(c.file, {".png", ".bmp"}))
        return usage(name, QStringLiteral("'%1' must end in .png or .bmp").arg(c.file));
      // Without --area the rectangle keeps the value it has in a new Command.
      if (parser.isSet(area)) {
        const auto a = parseArea(parser.value(area));
        if (!a) {
          return usage(name, QStringLiteral("bad --area '%1', expected X,Y,W,H inside 800 x 480 "
                                            "with W and H at least 1")
                                 .arg(parser.value(area)));
        }
        c.area = *a;
      }
      break;
    case Command::Kind::Copy:
      c.raw = parser.isSet(raw);
      c.all = parser.isSet(all);
      c.folder = parser.value(to);
      c.makeFolder = parser.isSet(mkdir);
      c.noClobber = parser.isSet(noClobber);
      if (c.makeFolder && c.folder.isEmpty())
        return usage(name, QStringLiteral("--mkdir needs --to DIR"));
      // Without --name-by, value returns the option's default "row", so this check passes and
      // byName becomes false.
      if (parser.value(nameBy) != QLatin1String("row") &&
          parser.value(nameBy) != QLatin1String("name"))
        return usage(
            name,
            QStringLiteral("bad --name-by '%1', expected row or name").arg(parser.value(nameBy)));
      c.byName = parser.value(nameBy) == QLatin1String("name");
      // Both sides equal is the mistake: --all with rows is true on both, neither of them false on
      // both. Exactly one of the two must be given.
      if (c.all == !args.isEmpty())
        return usage(name, c.all ? QStringLiteral("give ROWs or --all, not both")
                                 : QStringLiteral("missing ROW or --all"));
      for (const QString& a : args) {
        bool ok = false;
        const int row = a.toInt(&ok);
        if (!ok || row < 0) return usage(name, QStringLiteral("bad ROW '%1'").arg(a));
        // A row given twice is copied once, in the order of first mention: "3 1 3" becomes 3, 1.
        if (!c.rows.contains(row)) c.rows << row;
      }
      break;
    case Command::Kind::Flash:
      if (auto bad = wantFiles(1)) return *bad;
      c.file = args[0];
      c.lan = parser.isSet(lan);
      c.yes = parser.isSet(yes);
      // Needs c.lan, so it follows the options. A mix-up of the two file kinds is thus reported
      // before the device is contacted.
      if (const auto hint = flashHint(c.file, c.lan)) return usage(name, *hint);
      break;
    case Command::Kind::SlotsRead:
    case Command::Kind::SlotsWrite:
      if (auto bad = wantFiles(1)) return *bad;
      c.file = args[0];
      // read has no --yes, so the parser is asked about it only for write.
      c.yes = c.kind == Command::Kind::SlotsWrite && parser.isSet(yes);
      break;
  }
  // Set outside the switch because the case for clear is shared with info and recordings, which do
  // not have this option.
  if (c.kind == Command::Kind::SlotsClear) c.yes = parser.isSet(yes);
  ParsedCommand result;
  result.command = c;
  return result;
}
