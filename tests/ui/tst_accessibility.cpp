// The window as a screen reader sees it: which page tabs are showing, what each Tab stop is
// called, and the alert that speaks an operation's outcome.
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <algorithm>

#include "UiHarness.h"

namespace {

// The page tabs an accessibility client finds on the tab bar, by name, with whether each is
// showing (not invisible, not off screen: what AT-SPI reports as VISIBLE and SHOWING).
QList<std::pair<QString, bool>> pageTabs(QTabBar* bar) {
  QList<std::pair<QString, bool>> tabs;
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(bar);
  if (!list) return tabs;
  for (int i = 0; i < list->childCount(); ++i) {
    QAccessibleInterface* child = list->child(i);
    if (!child || child->role() != QAccessible::PageTab) continue;
    const QAccessible::State state = child->state();
    tabs.append({child->text(QAccessible::Name), !state.invisible && !state.offscreen});
  }
  return tabs;
}

QString describe(QWidget* w) {
  return QStringLiteral("%1 \"%2\"").arg(w->metaObject()->className(), w->objectName());
}

}  // namespace

class TestAccessibility : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QAccessible::setActive(true); }

  // Without --all-pages the two hidden pages are listed, but not as showing; with it they are.
  void hiddenPageTabsAreNotShowing() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    QTabBar* bar = f.PC_main->tabBar();
    using Tabs = QList<std::pair<QString, bool>>;
    QCOMPARE(pageTabs(bar), (Tabs{{"Update Software", true},
                                  {"Display Copy", true},
                                  {"ZAQ35E", false},
                                  {"Speicherplätze", false},
                                  {"Recorder", true}}));
    // The page shown is the selected tab; the tab bar's focus event names it by its index.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(bar);
    f.PC_main->setCurrentWidget(f.TS_Recorder);
    QVERIFY(list->child(f.PC_main->indexOf(f.TS_Recorder))->state().selected);
    QCOMPARE(list->child(f.PC_main->indexOf(f.TS_Recorder))->text(QAccessible::Name),
             QStringLiteral("Recorder"));
    QVERIFY(!list->child(0)->state().selected);
    // A hidden page cannot be chosen from the screen reader either.
    QAccessibleActionInterface* hidden =
        list->child(f.PC_main->indexOf(f.TS_ZAQ74))->actionInterface();
    QVERIFY(hidden);
    hidden->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(f.PC_main->currentWidget(), f.TS_Recorder);
    list->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(f.PC_main->currentWidget(), f.TS_Download);
    f.showAllPages();
    QCOMPARE(pageTabs(bar), (Tabs{{"Update Software", true},
                                  {"Display Copy", true},
                                  {"ZAQ35E", true},
                                  {"Speicherplätze", true},
                                  {"Recorder", true}}));
  }

  // Tab from the window goes round each shown page: every stop is a named control of that page
  // (or the page tabs), visible where the focus is.
  void everyTabStopIsNamedAndVisible() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.show();
    QVERIFY(QTest::qWaitForWindowActive(&f));
    QTabBar* bar = f.PC_main->tabBar();
    f.showAllPages();  // the two pages --all-pages shows have their own cycles
    for (QWidget* page : {f.TS_Download, f.TS_Dispcpy, f.TS_ZAQ74, f.TS_Speicher, f.TS_Recorder}) {
      f.PC_main->setCurrentWidget(page);
      const QString where = f.PC_main->tabText(f.PC_main->indexOf(page)) + QStringLiteral(": ");
      if (QApplication::focusWidget()) QApplication::focusWidget()->clearFocus();
      QList<QWidget*> stops;
      QWidget* again = nullptr;
      for (int i = 0; i < 60 && !again; ++i) {
        QWidget* from = QApplication::focusWidget() ? QApplication::focusWidget() : &f;
        QTest::keyClick(from, Qt::Key_Tab);
        QWidget* w = QApplication::focusWidget();
        QVERIFY2(w,
                 qPrintable(where + QStringLiteral("no focus after %1 stops").arg(stops.size())));
        if (stops.contains(w))
          again = w;
        else
          stops << w;
      }
      // Round and back to the first stop, not held by one control that keeps the Tab key.
      QVERIFY2(again == stops.first(), qPrintable(where + QStringLiteral("Tab stays in ") +
                                                  describe(again ? again : stops.last())));
      QVERIFY2(stops.size() >= 3, qPrintable(QString::number(stops.size())));
      QVERIFY(stops.contains(bar));
      for (QWidget* w : stops) {
        QVERIFY2(w == bar || page->isAncestorOf(w),
                 qPrintable(where + describe(w) + " is not on the page"));
        QVERIFY2(w->isVisible() && !w->visibleRegion().isEmpty(),
                 qPrintable(where + describe(w) + " is not visible"));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        QVERIFY(iface);
        const QString name = iface->text(QAccessible::Name);
        QVERIFY2(!name.trimmed().isEmpty(), qPrintable(where + describe(w) + " has no name"));
      }
    }
  }

  // An operation's outcome is read from the status line by its text. (The alert sent with it
  // cannot be seen here: without an accessibility bus Qt drops every update before it reaches
  // an update handler, and only a private platform call would switch that on.)
  void theOutcomeIsReadByItsText() {
    Harness h;
    TFMain& f = *h.form;
    QVERIFY(h.waitSynchronised());
    f.PC_main->setCurrentWidget(f.TS_Recorder);
    f.B_ListClick();  // the simulator has no recordings: the list is loaded, and empty
    QVERIFY(!h.prompts->infos().isEmpty());
    const QString outcome = h.prompts->infos().last();
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(f.L_Outcome);
    QVERIFY(line);
    QCOMPARE(line->role(), QAccessible::StaticText);
    QCOMPARE(line->text(QAccessible::Name), outcome);
  }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
