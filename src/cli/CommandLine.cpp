/*
 * Turns the argument list into options to run with, or into a finished text and an exit status.
 * Options meant for Qt's application object are dropped first, then the rest is parsed up to the
 * command word. Help and version end the run before the word and the option values are checked. A
 * command's own arguments are handed on unparsed, except after the word help, which is answered
 * here through parseCommand. Nothing is printed: a set exitStatus tells the caller to print out
 * and err and stop, and an unset one that options are complete.
 */
#include "cli/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <algorithm>

#include "cli/Commands.h"
#include "link/DeviceAddress.h"
#include "link/Wire.h"

namespace {

// Has to stay equal to exitstatus::kUsage in CommandRunner.h, since both end up as the program's
// status.
constexpr int kUsageError = 2;

// The options in the result stay at their defaults, because the set exitStatus means they are not
// used.
ParsedCommandLine failure(QString what) {
  // Qt's parser texts end in a full stop; the hint follows on the same line.
  if (what.endsWith(QLatin1Char('.'))) what.chop(1);
  ParsedCommandLine result;
  result.exitStatus = kUsageError;
  result.err = programName() + QStringLiteral(": ") + what + QStringLiteral(" (see --help)\n");
  return result;
}

// A word too far from all commands gets no suggestion. For example "flahs" is two edits from
// "flash" and is answered with that.
ParsedCommandLine unknownCommand(const QString& word) {
  const QString nearest = nearestCommandWord(word);
  // Word and suggestion go in with one arg call, so a "%2" typed by the user is not taken for a
  // placeholder.
  return failure(
      nearest.isEmpty()
          ? QStringLiteral("unknown command '%1'").arg(word)
          : QStringLiteral("unknown command '%1'; did you mean '%2'?").arg(word, nearest));
}

// The parser names the running executable in its usage line, or a placeholder when there is no
// application object yet; the program's own name reads the same in both cases.
QString helpText(const QCommandLineParser& parser) {
  QString text = parser.helpText();
  // Qt's first line is its own usage line and is cut off. The rest is taken from the line break
  // on, so the break after the two usage lines written here comes from Qt's text.
  const qsizetype firstLineEnd = text.indexOf(QLatin1Char('\n'));
  return QStringLiteral("Usage: ") + programName() + QStringLiteral(" [options]\n  or:  ") +
         programName() + QStringLiteral(" [options] COMMAND [ARGS]") +
         (firstLineEnd < 0 ? QString() : text.mid(firstLineEnd)) + commandsHelp();
}

// Qt's own options, which the application object takes from the same command line: they are
// passed on to it, not refused. (Both -name and --name spellings, as Qt reads them.)
QStringList withoutQtOptions(const QStringList& args) {
  static const QStringList withValue = {
      "platform",    "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry",
      "qwindowicon", "qwindowtitle",       "session",       "style",  "stylesheet",
      "display",     "geometry",           "title",         "name"};
  static const QStringList flags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};
  static const QStringList withEquals = {"style=", "stylesheet=", "qmljsdebugger="};
  QStringList kept;
  for (qsizetype i = 0; i < args.size(); ++i) {
    const QString& arg = args[i];
    // The program's own name is kept whatever it looks like, because the parser skips the first
    // entry without reading it.
    if (i == 0 || !arg.startsWith(QLatin1Char('-'))) {
      kept << arg;
      continue;
    }
    const QString name = arg.mid(arg.startsWith(QStringLiteral("--")) ? 2 : 1);
    // The option and its value leave together: "-platform offscreen info" becomes "info". Without
    // the extra step "offscreen" would be read as the command word. An option at the very end has
    // no value to skip and is kept for the parser to judge.
    if (withValue.contains(name) && i + 1 < args.size()) {
      ++i;  // and its value
      continue;
    }
    if (flags.contains(name)) continue;
    // These carry their value in the same argument, as in "-style=fusion", so nothing after them
    // is skipped.
    if (std::any_of(withEquals.begin(), withEquals.end(),
                    [&name](const QString& prefix) { return name.startsWith(prefix); }))
      continue;
    kept << arg;
  }
  return kept;
}

}  // namespace

ParsedCommandLine parseCommandLine(const QStringList& args) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Serves a handheld radio of the ZAQ family over its Wi-Fi access point."));
  const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                QStringLiteral("Show this help and exit."));
  const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                   QStringLiteral("Show the program's version and exit."));
  const QCommandLineOption device(
      QStringLiteral("device"),
      QStringLiteral("Connect to HOST, port PORT (1..65535) instead of the device's own address "
                     "%1:%2; without PORT, %2.")
          .arg(QLatin1String(wire::kDefaultHost))
          .arg(wire::kDefaultPort),
      QStringLiteral("HOST[:PORT]"));
  const QCommandLineOption allPages(
      QStringLiteral("all-pages"),
      QStringLiteral("Also show the live-view and memory-slot pages, hidden by default."));
  const QCommandLineOption quiet(
      {QStringLiteral("q"), QStringLiteral("quiet")},
      QStringLiteral("With a command: no progress and no success messages, only results and "
                     "errors."));
  const QCommandLineOption connectTimeout(
      QStringLiteral("connect-timeout"),
      QStringLiteral("With a command: wait at most SECONDS (1..3600, default 10) for the device "
                     "to answer and identify itself; status 3 when none does."),
      QStringLiteral("SECONDS"));
  parser.addOptions({help, version, device, allPages, quiet, connectTimeout});
  // Everything from the command word on belongs to the command.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);

  // parse, unlike process, neither prints nor ends the program, so an error can go back to the
  // caller as text.
  if (!parser.parse(withoutQtOptions(args))) return failure(parser.errorText());
  // Help comes before version and before any value is checked: "--help --connect-timeout x" shows
  // the help with status 0.
  if (parser.isSet(help)) {
    ParsedCommandLine result;
    result.exitStatus = 0;
    result.out = helpText(parser);
    return result;
  }
  if (parser.isSet(version)) {
    ParsedCommandLine result;
    result.exitStatus = 0;
    result.out = programName() + QLatin1Char(' ') + programVersion() + QLatin1Char('\n');
    return result;
  }
  ParsedCommandLine result;
  result.options.command = parser.positionalArguments();
  const QStringList& words = result.options.command;
  // No word at all is valid and leaves command empty. Only the word is checked here, not what
  // follows it.
  if (!words.isEmpty() && !isCommandWord(words[0])) return unknownCommand(words[0]);
  // value(0) gives an empty string for an empty list, where words[0] would be out of range.
  if (words.value(0) == QLatin1String("help")) {
    if (words.size() > 1 && !isCommandWord(words[1])) return unknownCommand(words[1]);
    result.exitStatus = 0;
    if (words.size() == 1 || words[1] == QLatin1String("help")) {
      result.out = helpText(parser);
    } else {
      // "help slots write" is "slots write --help".
      const ParsedCommand command = parseCommand(words.mid(1) + QStringList{"--help"});
      // This replaces the 0 set above, because parseCommand can refuse too: "help slots foo" ends
      // as a usage error for the unknown action.
      result.exitStatus = command.exitStatus;
      result.out = command.out;
      result.err = command.err;
    }
    return result;
  }
  result.options.quiet = parser.isSet(quiet);
  if (parser.isSet(connectTimeout)) {
    bool ok = false;
    // A text that is no number, or one too large for int, leaves ok false. The upper limit also
    // keeps the later conversion to milliseconds within int, at most 3600000.
    const int seconds = parser.value(connectTimeout).toInt(&ok);
    if (!ok || seconds < 1 || seconds > 3600) {
      return failure(QStringLiteral("bad --connect-timeout '%1', expected 1..3600 seconds")
                         .arg(parser.value(connectTimeout)));
    }
    result.options.connectTimeoutSeconds = seconds;
  }
  // A repeated --device: each must be an address, the last one counts.
  for (const QString& value : parser.values(device)) {
    // "--device --all-pages" would otherwise take the next option for a host name.
    if (value.startsWith(QLatin1Char('-'))) {
      return failure(QStringLiteral("missing value after '--device'"));
    }
    // Host and port are written straight into the result. When an address is refused, the whole
    // result is dropped in favour of the failure's.
    if (!parseDeviceAddress(value.toStdString(), result.options.link.host,
                            result.options.link.port)) {
      return failure(
          QStringLiteral(
              "bad --device '%1', expected HOST[:PORT] or [IPv6]:PORT with a port 1..65535")
              .arg(value));
    }
  }
  result.options.allPages = parser.isSet(allPages);
  return result;
}
