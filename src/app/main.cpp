#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "app/Startup.h"
#include "cli/CommandLine.h"
#include "cli/CommandRunner.h"
#include "cli/Console.h"
#include "cli/ConsoleStream.h"
#include "cli/Program.h"
#include "window/Info.h"
#include "window/Main_eng.h"
#include "window/Widgets.h"

namespace {

// An exception that leaves a handler is shown, and the window stays open.
class Application : public QApplication {
 public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
      QMessageBox::critical(nullptr, applicationName(), QString::fromLocal8Bit(e.what()));
    } catch (...) {
      QMessageBox::critical(nullptr, applicationName(), QString());
    }
    return false;
  }
};

// A command word: no window and no display; Qt Gui serves only for the pictures' formats.
int runCommandLine(int argc, char* argv[], const Options& options) {
  const ParsedCommand parsed = parseCommand(options.command);
  if (!parsed.command) {
    console::write(stdout, parsed.out);
    console::write(stderr, parsed.err);
    return parsed.exitStatus;
  }
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("viv71"));
  QCoreApplication::setApplicationVersion(programVersion());
  interruption::install();
  StandardConsole console;
  return runCommand(options, *parsed.command, console);
}

constexpr int kUsageError = 2;
QtMessageHandler gQtMessages = nullptr;

// The window needs a display: without one Qt ends the program with an abort and advice to
// reinstall it. Said plainly instead, as a usage error: a command word runs without one.
void noDisplay(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    gQtMessages(type, context, message);
    return;
  }
  std::fputs(QStringLiteral("%1: there is no display to open the window on; give a command word "
                            "to work without one (see %1 --help).\n")
                 .arg(programName())
                 .toLocal8Bit()
                 .constData(),
             stderr);
  std::_Exit(kUsageError);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Read the command line before the application opens a display: help, version and mistakes
  // end here, without a window and without a connection. Qt's own options (-platform, -style …)
  // are left in argv for the application object.
  const QStringList args = programArguments(argc, argv);
  const ParsedCommandLine commandLine = parseCommandLine(args);
  if (commandLine.exitStatus) {
    console::write(stdout, commandLine.out);
    console::write(stderr, commandLine.err);
    return *commandLine.exitStatus;
  }
  if (!commandLine.options.command.isEmpty())
    return runCommandLine(argc, argv, commandLine.options);
  releaseOwnConsole();

  gQtMessages = qInstallMessageHandler(noDisplay);
  Application app(argc, argv);
  qInstallMessageHandler(gQtMessages);
  // The look the form's layout was fitted in, unless -style asked for another.
  if (!qEnvironmentVariableIsSet("QT_STYLE_OVERRIDE") && !args.contains(QStringLiteral("-style")) &&
      !args.contains(QStringLiteral("--style"))) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  }
  QApplication::setWindowIcon(programIcon());
  QApplication::setApplicationName(QStringLiteral("VIV71"));
  QApplication::setApplicationVersion(programVersion());
  // Matches the installed desktop entry, so a desktop shows the window with its icon.
  QApplication::setDesktopFileName(QStringLiteral("example.fieldradiotools.viv71"));

  try {
    // --device HOST[:PORT] replaces the form's address; --all-pages shows the two pages the form
    // carries hidden (the live view and the ZAQ74's memory slots).
    TFMain fmain(commandLine.options.link);
    if (commandLine.options.allPages) fmain.showAllPages();
    TDLG_Info info(&fmain);
    fmain.setInfoDialog(&info);
    // A guess at the window manager's frame until it has drawn one: the title bar must land on
    // the screen, and a screen smaller than the form gets a smaller window that scrolls.
    fmain.setGeometry(fitOnScreen(fmain.designedSize(), fmain.screen()->availableGeometry(),
                                  QMargins(8, 34, 8, 8)));
    fmain.show();
    QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, QApplication::applicationName(),
                          QString::fromLocal8Bit(e.what()));
  } catch (...) {
    QMessageBox::critical(nullptr, QApplication::applicationName(), QString());
  }
  return 0;
}
