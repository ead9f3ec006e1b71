// The window as a user sees it: every caption whole at its place, the indicators readable and
// deaf to input, the live-view level box's initial text.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

#include "UiHarness.h"
#include "device/UploadOperation.h"
#include "window/Info.h"
#include "window/Widgets.h"

namespace {

// How wide a control's caption needs to be to show whole, against the room it has.
struct Fit {
  int needed;
  int room;
};

Fit captionFit(QWidget* w) {
  if (auto* label = qobject_cast<QLabel*>(w)) {
    return {label->fontMetrics().horizontalAdvance(label->text()), label->contentsRect().width()};
  }
  // Push buttons: the text against the room inside frame and padding; check boxes and radio
  // buttons: the box or circle, its gap and the text against the control's width.
  auto* button = qobject_cast<QAbstractButton*>(w);
  return {captionNeed(button), captionRoom(button)};
}

}  // namespace

class TestLayout : public QObject {
  Q_OBJECT

 private slots:
  // With the program's own look (the window applies it), as users see it; also with a larger
  // desktop font, given to all widgets or to labels and buttons by class, as desktops do: the form
  // keeps its own size of font.
  void everyCaptionShowsWhole_data() {
    QTest::addColumn<int>("desktopPoints");
    QTest::addColumn<bool>("byClass");
    QTest::newRow("desktop font as it is") << 0 << false;
    QTest::newRow("11 pt desktop font") << 11 << false;
    QTest::newRow("11 pt for labels and buttons") << 11 << true;
  }
  void everyCaptionShowsWhole() {
    QFETCH(int, desktopPoints);
    QFETCH(bool, byClass);
    const QFont before = QApplication::font();
    if (desktopPoints > 0) {
      QFont large = before;
      large.setPointSize(desktopPoints);
      if (byClass) {
        for (const char* type : {"QLabel", "QAbstractButton", "QPushButton", "QCheckBox"})
          QApplication::setFont(large, type);
      } else {
        QApplication::setFont(large);
      }
    }
    Harness h({}, false);
    QApplication::setFont(before);
    for (const char* type : {"QLabel", "QAbstractButton", "QPushButton", "QCheckBox"})
      QApplication::setFont(before, type);
    TFMain& f = *h.form;
    QStringList cut;
    int walked = 0;
    QList<QWidget*> walkedWidgets;
    // The form's own controls: the status line is not part of its designed layout.
    for (QWidget* w : f.centralWidget()->findChildren<QWidget*>()) {
      const bool captioned = qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w);
      if (!captioned) continue;
      const QString text = qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text()
                                                    : qobject_cast<QAbstractButton*>(w)->text();
      if (text.isEmpty()) continue;
      ++walked;
      walkedWidgets << w;
      const Fit fit = captionFit(w);
      if (fit.needed > fit.room) {
        cut << QStringLiteral("\"%1\" needs %2 px, has %3").arg(text).arg(fit.needed).arg(fit.room);
      }
    }
    QVERIFY2(walked >= 40, qPrintable(QString::number(walked)));  // the hidden pages too
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join("; ")));
    // No caption runs into a neighbour (a label grown to its text over the next one).
    QStringList overlaps;
    for (QWidget* a : walkedWidgets) {
      for (QWidget* b : walkedWidgets) {
        if (a < b && a->parentWidget() == b->parentWidget() &&
            a->geometry().intersects(b->geometry()))
          overlaps << QStringLiteral("%1 / %2").arg(
              a->accessibleName().isEmpty() ? a->objectName() : a->accessibleName(),
              b->objectName());
      }
    }
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join("; ")));
    // Captions the pages set later fit as well.
    f.CB_Deco->setText(QStringLiteral("Decompress to BMP"));
    QVERIFY(captionFit(f.CB_Deco).needed <= captionFit(f.CB_Deco).room);
    f.L_Send->setText(clearingMemoryCaption());
    QVERIFY2(captionFit(f.L_Send).needed <= captionFit(f.L_Send).room,
             qPrintable(QString::number(captionFit(f.L_Send).needed)));
    // The slot grid shows its widest values whole.
    const QFontMetrics grid(f.SG_Speicher->font());
    QVERIFY(grid.horizontalAdvance(QStringLiteral("142.000.000,0")) + 4 <=
            f.SG_Speicher->columnWidth(2));
    QVERIFY(grid.horizontalAdvance(QStringLiteral("50 Ohm")) + 4 <= f.SG_Speicher->columnWidth(7));
  }

  // The Info dialog belongs to the window, whose sheet gives every control 8 points: its lines
  // keep their own 10 points (the title and the web address bold), all but the version line.
  void infoDialogKeepsItsOwnSizes() {
    Harness h({}, false);
    TDLG_Info info(h.form.get());
    info.show();
    int lines = 0;
    for (QLabel* l : info.findChildren<QLabel*>()) {
      if (l->text().isEmpty()) continue;  // the icon
      ++lines;
      const bool version = l->text().startsWith(QStringLiteral("Version"));
      QCOMPARE(l->font().pointSize(), version ? 8 : 10);
      QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->width(), qPrintable(l->text()));
    }
    QCOMPARE(lines, 8);  // title, five address lines, web address, version
    const auto bold = [&](const QString& start) {
      for (QLabel* l : info.findChildren<QLabel*>()) {
        if (l->text().startsWith(start)) return l->font().bold();
      }
      return false;
    };
    QVERIFY(bold(QStringLiteral("Interfaceprogramm")));
    QVERIFY(bold(QStringLiteral("www.")));
  }

  void levelBoxStartsWithItsFormText() {
    Harness h({}, false);
    QCOMPARE(h.form->E_Ebene->text(), QStringLiteral("*.*"));
  }

  // The link and device-kind boxes are indicators: drawn enabled, yet no click or key changes
  // them; the program still sets them.
  void indicatorsAreReadableAndTakeNoInput() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.show();
    for (QCheckBox* box : {f.CB_WLAN, f.CB_Boot, f.CB_Konfiguration}) {
      QVERIFY2(box->isEnabled(), qPrintable(box->text()));
      QVERIFY(box->parentWidget()->isEnabled());
      const bool before = box->isChecked();
      QTest::mouseClick(box, Qt::LeftButton);
      QTest::keyClick(box, Qt::Key_Space);
      QCOMPARE(box->isChecked(), before);
      QCOMPARE(box->focusPolicy(), Qt::NoFocus);
      box->setChecked(!before);
      QCOMPARE(box->isChecked(), !before);
    }
  }
};

QTEST_MAIN(TestLayout)
#include "tst_layout.moc"
