#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <cstdio>
#include <exception>

#include "app/Info.h"
#include "app/Main_eng.h"
#include "app/Style.h"
#include "link/DeviceAddress.h"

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

}  // namespace

int main(int argc, char* argv[]) {
  Application app(argc, argv);
  QtPrompts prompts;
  applySkyStyle(app, prompts);
  QApplication::setApplicationName(QStringLiteral("VIV71"));

  // --device HOST[:PORT] replaces the form's address; --all-pages shows the two pages the form
  // carries hidden (the live view and the ZAQ74's memory slots).
  LinkSettings tcpc;
  bool allPages = false;
  const QStringList args = QApplication::arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == QStringLiteral("--all-pages")) {
      allPages = true;
      continue;
    }
    if (args[i] != QStringLiteral("--device")) continue;
    if (i + 1 >= args.size() ||
        !parseDeviceAddress(args[i + 1].toStdString(), tcpc.host, tcpc.port)) {
      std::fprintf(stderr, "usage: viv71 [--device HOST[:PORT]] [--all-pages]\n");
      return 2;
    }
    ++i;
  }

  try {
    TFMain fmain(tcpc);
    if (allPages) fmain.showAllPages();
    TDLG_Info info(&fmain);
    fmain.setInfoDialog(&info);
    fmain.move(fmain.screen()->availableGeometry().center() - fmain.rect().center());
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
