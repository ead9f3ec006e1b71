// The window on any desktop: a dark colour scheme, a small screen, the keyboard.
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyleOptionSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <cmath>
#include <map>

#include "UiHarness.h"
#include "window/TargetFolder.h"
#include "window/Widgets.h"

namespace {

double luminance(QRgb c) {
  const auto channel = [](int v) {
    const double s = v / 255.0;
    return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b) {
  const double la = luminance(a);
  const double lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The contrast between a widget's background (its most frequent colour inside its frame, as the
// window shows it) and the colour that stands out most from it: its text.
double textContrast(QWidget* w) {
  QWidget* window = w->window();
  const QImage whole = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QImage image = whole.copy(QRect(w->mapTo(window, QPoint()), w->size()));
  std::map<QRgb, int> counts;
  for (int y = 2; y < image.height() - 2; ++y)
    for (int x = 2; x < image.width() - 2; ++x) ++counts[image.pixel(x, y) & 0xFFFFFF];
  QRgb background = 0;
  int most = 0;
  for (const auto& [colour, n] : counts) {
    if (n > most) {
      most = n;
      background = colour;
    }
  }
  double best = 1.0;
  for (const auto& [colour, n] : counts) best = std::max(best, contrast(colour, background));
  return best;
}

QPalette darkScheme() {
  QPalette p;
  const QColor dark(0x2b, 0x2b, 0x2b);
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, dark);
    p.setColor(group, QPalette::WindowText, Qt::white);
    p.setColor(group, QPalette::Base, QColor(0x1e, 0x1e, 0x1e));
    p.setColor(group, QPalette::Text, Qt::white);
    p.setColor(group, QPalette::Button, dark);
    p.setColor(group, QPalette::ButtonText, Qt::white);
  }
  return p;
}

}  // namespace

class TestDesktop : public QObject {
  Q_OBJECT

 private slots:
  // Under a dark desktop scheme lists, labels, buttons and fields keep readable text.
  void readableUnderADarkScheme() {
    const QPalette before = QApplication::palette();
    QApplication::setPalette(darkScheme());
    {
      Harness h({}, false);
      TFMain& f = *h.form;
      f.LB_Applikation->addItem(QStringLiteral("ZQ0109.ZQP"));
      f.EWLANDevice->setText(QStringLiteral("LAN V03; ZAQ0010 V109"));
      f.show();
      QVERIFY(QTest::qWaitForWindowExposed(&f));
      const QList<QWidget*> download = {static_cast<QWidget*>(f.LB_Applikation), f.Label2, f.B_Sync,
                                        f.EWLANDevice, f.CB_Konfiguration};
      const QList<QWidget*> display = {static_cast<QWidget*>(f.SE_X), f.Label5, f.RB_GVGA};
      const QList<QWidget*> recorder = {static_cast<QWidget*>(f.DLB_RFile), f.DCB_Rec, f.CB_Deco};
      for (const auto& [page, widgets] :
           {std::pair{f.TS_Download, download}, std::pair{f.TS_Dispcpy, display},
            std::pair{f.TS_Recorder, recorder}}) {
        f.PC_main->setCurrentWidget(page);
        for (QWidget* w : widgets) {
          const double c = textContrast(w);
          QVERIFY2(c >= 4.5, qPrintable(QStringLiteral("%1 \"%2\": %3:1")
                                            .arg(w->metaObject()->className(), w->accessibleName())
                                            .arg(c)));
        }
      }
      f.PC_main->setCurrentWidget(f.TS_Download);
      // The upload's progress stays readable while its group is disabled.
      QVERIFY(!f.GB_Download->isEnabled());
      f.L_Bytes->setText(QStringLiteral("123456"));
      QVERIFY2(textContrast(f.L_Bytes) >= 4.5,
               qPrintable(QString::number(textContrast(f.L_Bytes))));
      f.PB_Sent->setValue(40);
      QVERIFY2(textContrast(f.PB_Sent) >= 4.5,
               qPrintable(QString::number(textContrast(f.PB_Sent))));
      // The status line: an operation's outcome and the link's state.
      f.showOutcome(QStringLiteral("Upload finished"));
      for (QWidget* w : QList<QWidget*>{f.L_Outcome, f.L_Status}) {
        QVERIFY2(textContrast(w) >= 4.5, qPrintable(QString::number(textContrast(w))));
      }
    }
    QApplication::setPalette(before);
  }

  // The spin boxes keep their arrows: a click on the lower one of W counts down.
  void spinBoxesHaveArrows() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.PC_main->setCurrentWidget(f.TS_Dispcpy);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QSpinBox* box = f.SE_B;
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_SpinBoxUp | QStyle::SC_SpinBoxDown | QStyle::SC_SpinBoxFrame;
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QRect down =
        box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, box);
    QVERIFY2(down.width() >= 8 && down.height() >= 4,
             qPrintable(QStringLiteral("%1x%2").arg(down.width()).arg(down.height())));
    const int before = box->value();
    QTest::mouseClick(box, Qt::LeftButton, {}, down.center());
    QCOMPARE(box->value(), before - 1);
  }

  // A screen smaller than the form: the window fits the available area with its title bar on it;
  // the menu, the tabs and the status line stay in view and only the page scrolls, also when the
  // focus goes to a control at the page's far end.
  void fitsASmallScreen_data() {
    QTest::addColumn<QRect>("available");
    QTest::newRow("1024x600 with a top panel") << QRect(0, 27, 1024, 573);
    QTest::newRow("800x480") << QRect(0, 0, 800, 480);
    QTest::newRow("large, second screen") << QRect(1920, 0, 1920, 1080);
  }
  void fitsASmallScreen() {
    QFETCH(QRect, available);
    Harness h({}, false);
    TFMain& f = *h.form;
    const QMargins frame(8, 34, 8, 8);
    const QRect placed = fitOnScreen(f.designedSize(), available, frame);
    QVERIFY(available.contains(placed.marginsAdded(frame)));
    QVERIFY(placed.width() <= f.designedSize().width());
    if (available.width() >= 1200) QCOMPARE(placed.size(), f.designedSize());
    f.PC_main->setCurrentWidget(f.TS_Dispcpy);
    f.setGeometry(placed);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    auto* scroller = f.TS_Dispcpy->findChild<QScrollArea*>();
    QVERIFY(scroller);
    const bool smaller = placed.height() < f.designedSize().height();
    QCOMPARE(scroller->verticalScrollBar()->isVisible(), smaller);
    // Shift+Tab from "To Clipboard" to "Scan", as after a scan.
    f.B_Clip->setFocus();
    QTest::keyClick(f.B_Clip, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), f.B_Dispcpy);
    const auto inWindow = [&f](QWidget* w) {
      return f.rect().contains(QRect(w->mapTo(&f, QPoint()), w->size()));
    };
    QVERIFY(inWindow(f.B_Dispcpy));
    QVERIFY(inWindow(f.PC_main->tabBar()));
    QVERIFY(inWindow(f.statusBar()));
    // The whole menu bar stays in the window.
    QVERIFY(f.menuBar()->geometry().right() <= f.width());
    QTabBar* tabs = f.PC_main->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {},
                      tabs->tabRect(f.PC_main->indexOf(f.TS_Recorder)).center());
    QCOMPARE(f.PC_main->currentWidget(), f.TS_Recorder);
  }

  // Ctrl+Tab and Ctrl+Shift+Tab step through the shown pages only.
  void hiddenPagesAreNotReachedByKeyboard() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QVERIFY(QTest::qWaitForWindowActive(&f));
    // Window-wide: right after start, where the focus is nowhere yet, and after a click.
    const auto target = [&f]() -> QWidget* {
      return QApplication::focusWidget() ? QApplication::focusWidget() : &f;
    };
    QList<QWidget*> seen;
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(target(), Qt::Key_Tab, Qt::ControlModifier);
      seen << f.PC_main->currentWidget();
      if (i == 0) QTest::mouseClick(f.I_Scan, Qt::LeftButton);
    }
    QCOMPARE(seen, (QList<QWidget*>{f.TS_Dispcpy, f.TS_Recorder, f.TS_Download, f.TS_Dispcpy}));
    QTest::keyClick(target(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.PC_main->currentWidget(), f.TS_Download);
    QTest::keyClick(target(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(f.PC_main->currentWidget(), f.TS_Recorder);
    // With all pages shown, they are all reached.
    f.showAllPages();
    f.PC_main->setCurrentIndex(1);
    QTest::keyClick(f.PC_main, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(f.PC_main->currentWidget(), f.TS_ZAQ74);
  }

  // File > Open and File > Save are there only on the pages where they do something.
  void fileEntriesFollowThePage() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.showAllPages();
    const std::pair<QWidget*, std::pair<bool, bool>> pages[] = {{f.TS_Download, {true, false}},
                                                                {f.TS_Dispcpy, {false, true}},
                                                                {f.TS_ZAQ74, {false, false}},
                                                                {f.TS_Speicher, {true, true}},
                                                                {f.TS_Recorder, {false, false}}};
    for (const auto& [page, enabled] : pages) {
      f.PC_main->setCurrentWidget(page);
      QCOMPARE(f.MI_Oeffnen->isEnabled(), enabled.first);
      QCOMPARE(f.MI_Speichern->isEnabled(), enabled.second);
    }
  }

  // Screen readers: the frame-colour square is a button, value labels are read by their text.
  void screenReadersReadTheValues() {
    Harness h({}, false);
    TFMain& f = *h.form;
    QAccessibleInterface* square = QAccessible::queryAccessibleInterface(f.S_Rahmen);
    QVERIFY(square);
    QCOMPARE(square->role(), QAccessible::Button);
    f.L_Bytes->setText(QStringLiteral("4096"));
    f.L_Spalte->setText(QStringLiteral("17"));
    QCOMPARE(QAccessible::queryAccessibleInterface(f.L_Bytes)->text(QAccessible::Name),
             QStringLiteral("4096"));
    QCOMPARE(QAccessible::queryAccessibleInterface(f.L_Spalte)->text(QAccessible::Name),
             QStringLiteral("17"));
    QCOMPARE(QAccessible::queryAccessibleInterface(f.L_Status)->text(QAccessible::Name),
             f.L_Status->text());
  }

  // The standard keys reach the File and Help entries.
  void shortcuts() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTest::keyClick(&f, Qt::Key_O, Qt::ControlModifier);  // "Update Software": File ▸ Open
    QVERIFY2(h.prompts->log.contains(QStringLiteral("open")), qPrintable(h.prompts->log.join("|")));
    f.PC_main->setCurrentWidget(f.TS_Dispcpy);
    QTest::keyClick(&f, Qt::Key_S, Qt::ControlModifier);  // "Display Copy": File ▸ Save
    QVERIFY2(h.prompts->log.contains(QStringLiteral("save")), qPrintable(h.prompts->log.join("|")));
    const int before = h.prompts->log.size();
    QTest::keyClick(&f, Qt::Key_F1);
    QVERIFY2(h.prompts->log.size() > before, qPrintable(h.prompts->log.join("|")));
    QCOMPARE(f.MI_Beenden->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  }

  // The status line names the address tried, says what to do when nothing answers, shows the
  // connection and the last operation's outcome.
  void statusLineSaysWhatTheLinkDoes() {
    Harness h;
    TFMain& f = *h.form;
    const QString address = QStringLiteral("127.0.0.1:%1").arg(h.sim.port());
    QVERIFY(h.waitSynchronised());
    QCOMPARE(f.L_Status->text(), QStringLiteral("Connected to ") + address);
    f.PC_main->setCurrentWidget(f.TS_Recorder);
    f.B_ListClick();  // the simulator has no recordings: the list is empty but loaded
    QCOMPARE(f.L_Outcome->text(), h.prompts->infos().last());

    h.sim.stop();
    QVERIFY(h.waitFor([&] { return !f.CB_WLAN->isChecked(); }));
    QVERIFY2(
        f.L_Status->text().startsWith(QStringLiteral("Connection lost; connecting to ") + address),
        qPrintable(f.L_Status->text()));
    f.noAnswerYet();  // what the timer shows after a few seconds without a connection
    QCOMPARE(f.L_Status->text(), QStringLiteral("No answer from the device at ") + address +
                                     QStringLiteral(" — join its Wi-Fi access point"));
  }

  void statusLineAtStartWithoutADevice() {
    Harness h({}, false);
    TFMain& f = *h.form;
    QVERIFY2(f.L_Status->text().startsWith(QStringLiteral("Connecting to 127.0.0.1:")),
             qPrintable(f.L_Status->text()));
    // The hint comes by itself.
    QVERIFY(h.waitFor([&] { return f.L_Status->text().startsWith("No answer"); }, 6000));
  }

  // The drive that holds a folder: the longest root it lies in, a drive's letter in any case.
  void driveOfAFolder_data() {
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("drive");
    QTest::newRow("root file system") << QStringList{"/", "/boot/"} << "/home/a" << 0;
    QTest::newRow("mount point") << QStringList{"/", "/media/usb/"} << "/media/usb/day1" << 1;
    QTest::newRow("not a mount's prefix") << QStringList{"/", "/media/usb/"} << "/media/usb2" << 0;
    QTest::newRow("second drive") << QStringList{"C:/", "D:/"} << "D:/Messungen" << 1;
    QTest::newRow("letter in small case") << QStringList{"C:/", "D:/"} << "d:/Messungen" << 1;
    QTest::newRow("drive not listed") << QStringList{"C:/", "D:/"} << "Z:/tmp" << -1;
  }
  void driveOfAFolder() {
    QFETCH(QStringList, roots);
    QFETCH(QString, path);
    QFETCH(int, drive);
    QCOMPARE(driveHolding(roots, path), drive);
  }

  // The Recorder's first folder: the start folder, unless it is the program's own (where a
  // program started from the Start menu or Explorer may find itself), then the user's Documents.
  void firstTargetFolder() {
    const QString before = QDir::currentPath();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir::setCurrent(dir.path()));
    const QString atStart = defaultTargetFolder();
    QVERIFY(QDir::setCurrent(QCoreApplication::applicationDirPath()));
    const QString inProgramFolder = defaultTargetFolder();
    QVERIFY(QDir::setCurrent(before));
    QCOMPARE(atStart, QDir(dir.path()).canonicalPath());
    QCOMPARE(inProgramFolder, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  }

  // The Recorder's folder tree shows the target folder, scrolled into view, and its path.
  void targetFolderIsInViewWithItsPath() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString deep = dir.filePath(QStringLiteral("a/b/c/d/e/f/target"));
    QVERIFY(QDir().mkpath(deep));
    // Enough neighbours that the target lies far below the top of the tree.
    for (int i = 0; i < 60; ++i)
      QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("a/n%1").arg(i, 2, 10, QLatin1Char('0')))));
    Harness h({}, false);
    TFMain& f = *h.form;
    f.PC_main->setCurrentWidget(f.TS_Recorder);
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    f.showRecorderFolder(deep);
    QCOMPARE(f.L_Folder->text(), QDir::toNativeSeparators(deep));
    QCOMPARE(f.recorderFolder(), deep);
    QVERIFY(h.waitFor([&] {
      const QRect shown = f.DLB_RFile->visualRect(f.DLB_RFile->currentIndex());
      return shown.isValid() && f.DLB_RFile->viewport()->rect().contains(shown);
    }));
  }

  // Tab goes through "Display Copy" row by row, left to right; the frame-colour square is one of
  // its stops and opens the colour dialog with Space.
  void tabFollowsTheLayout() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.PC_main->setCurrentWidget(f.TS_Dispcpy);
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    f.SE_X->setFocus();
    QList<QWidget*> visited;
    for (int i = 0; i < 40; ++i) {
      QWidget* w = QApplication::focusWidget();
      if (!w || visited.contains(w) || !f.TS_Dispcpy->isAncestorOf(w)) break;
      visited << w;
      QTest::keyClick(w, Qt::Key_Tab);
    }
    QVERIFY2(visited.contains(f.S_Rahmen), qPrintable(QString::number(visited.size())));
    QVERIFY(visited.size() >= 6);
    for (qsizetype i = 1; i < visited.size(); ++i) {
      const QPoint a = visited[i - 1]->mapTo(f.TS_Dispcpy, QPoint());
      const QPoint b = visited[i]->mapTo(f.TS_Dispcpy, QPoint());
      const bool nextRow = b.y() > a.y() + 6;
      const bool sameRowRight = std::abs(b.y() - a.y()) <= 6 && b.x() > a.x();
      QVERIFY2(nextRow || sameRowRight, qPrintable(QStringLiteral("%1 (%2,%3) then %4 (%5,%6)")
                                                       .arg(visited[i - 1]->accessibleName())
                                                       .arg(a.x())
                                                       .arg(a.y())
                                                       .arg(visited[i]->accessibleName())
                                                       .arg(b.x())
                                                       .arg(b.y())));
    }
    f.S_Rahmen->setFocus();
    h.prompts->colours = {QColor(1, 2, 3)};
    QTest::keyClick(f.S_Rahmen, Qt::Key_Space);
    QVERIFY(h.prompts->log.contains(QStringLiteral("colour")));
    QCOMPARE(f.S_Rahmen->brushColor(), QColor(1, 2, 3));
  }

  void theWindowHasTheProgramsIcon() {
    Harness h({}, false);
    const QIcon icon = h.form->windowIcon();
    QVERIFY(!icon.isNull());
    const QImage image = icon.pixmap(48, 48).toImage();
    QCOMPARE(image.size(), QSize(48, 48));
    // The radio's screen is green in the middle of the icon.
    const QColor screen = image.pixelColor(24, 18);
    QVERIFY2(screen.green() > screen.red() && screen.green() > 150, qPrintable(screen.name()));
  }
};

QTEST_MAIN(TestDesktop)
#include "tst_desktop.moc"
