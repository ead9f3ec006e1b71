// "Display Copy": the scan area's interlocks and presets, the frame colour, the scan against the
// simulator, its failures, clipboard and bitmap file.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>

#include "UiHarness.h"
#include "display/DevicePixelColor.h"
#include "window/Widgets.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A colour no device pixel byte converts to, so any pixel the program writes stands out.
const QColor kUntouched(1, 2, 3);

QColor deviceColour(std::uint8_t pixel) {
  const display::Rgb c = display::DevicePixelColor(pixel);
  return QColor(c.r, c.g, c.b);
}

// Sets the rectangle the way a user would type it: shrink first, so the interlocks do not pull
// the new edges back.
void setArea(TFMain& f, int x, int y, int w, int h) {
  f.SE_B->setValue(0);
  f.SE_H->setValue(0);
  f.SE_X->setValue(x);
  f.SE_Y->setValue(y);
  f.SE_B->setValue(w);
  f.SE_H->setValue(h);
}

// The columns the page shows as received ("Column:").
int columnsShown(const TFMain& f) { return f.L_Spalte->text().toInt(); }

// The picture a scan should leave: the control's area in frame colour, then the rectangle's
// columns from the simulator's test picture, each `rows(i)` rows high.
QImage expectedPicture(const QImage& before, const QColor& frame, QSize control, int x, int y,
                       int columns, const std::function<int(int)>& rows) {
  QImage expected = before;
  for (int by = 0; by < control.height(); ++by) {
    for (int bx = 0; bx < control.width(); ++bx) expected.setPixelColor(bx, by, frame);
  }
  for (int i = 0; i < columns; ++i) {
    for (int j = 0; j < rows(i); ++j) {
      expected.setPixelColor(i + 5, j + 5, deviceColour(sim::testPicturePixel(x + i, y + j)));
    }
  }
  return expected;
}

QString firstDifference(const QImage& got, const QImage& want) {
  if (got.size() != want.size()) return QStringLiteral("size differs");
  const QImage a = got.convertToFormat(QImage::Format_RGB888);
  const QImage b = want.convertToFormat(QImage::Format_RGB888);
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) {
        return QStringLiteral("(%1, %2): got %3, want %4")
            .arg(x)
            .arg(y)
            .arg(a.pixelColor(x, y).name(), b.pixelColor(x, y).name());
      }
    }
  }
  return {};
}

#define COMPARE_PICTURE(got, want)                          \
  do {                                                      \
    const QString difference = firstDifference(got, want);  \
    QVERIFY2(difference.isEmpty(), qPrintable(difference)); \
  } while (false)

// What the program sent after synchronising: the scan request, then the acknowledgements.
struct ScanTraffic {
  Bytes request;
  std::size_t acks = 0;
  QStringList others;  // anything that is neither, as hex
};

ScanTraffic scanTraffic(const Harness& h) {
  ScanTraffic t;
  for (const Bytes& command : h.sim.commandLog()) {
    if (!command.empty() && command[0] == 8 && t.request.empty()) {
      t.request = command;
    } else if (std::all_of(command.begin(), command.end(), [](std::uint8_t b) { return b == 0; })) {
      t.acks += command.size();
    } else {
      t.others << QByteArray(reinterpret_cast<const char*>(command.data()),
                             static_cast<qsizetype>(command.size()))
                      .toHex(' ');
    }
  }
  return t;
}

Bytes requestBytes(int x, int y, int w, int h) {
  return {8,
          static_cast<std::uint8_t>(x),
          static_cast<std::uint8_t>(x >> 8),
          static_cast<std::uint8_t>(y),
          static_cast<std::uint8_t>(y >> 8),
          static_cast<std::uint8_t>(w),
          static_cast<std::uint8_t>(w >> 8),
          static_cast<std::uint8_t>(h),
          static_cast<std::uint8_t>(h >> 8),
          0};
}

// A harness whose link is synchronised and idle, on the "Display Copy" tab, with a frame colour
// that differs from the black start picture.
struct ScanSetup {
  explicit ScanSetup(sim::SimConfig config = {}) : h(config) {}
  bool ready(const QColor& frame = QColor(20, 200, 90)) {
    if (!h.waitSynchronised()) return false;
    h.prompts->log.clear();
    h.sim.clearLog();
    h.form->setTabIndex(1);
    h.prompts->colours = {frame};
    h.form->S_RahmenMouseUp();
    h.prompts->log.clear();
    return h.form->CD_Rahmen == frame;
  }
  void configure(const std::function<void(sim::SimConfig&)>& change) {
    auto c = h.sim.config();
    change(c);
    h.sim.setConfig(c);
  }
  Harness h;
};

// Lets late traffic arrive, then lists what the device objected to.
QStringList violationsAfterSettling(const Harness& h) {
  QTest::qWait(100);
  QStringList out;
  for (const std::string& v : h.sim.stats().violations) out << QString::fromStdString(v);
  return out;
}

}  // namespace

class TestDisplay : public QObject {
  Q_OBJECT

 private slots:
  // ---- Scan area --------------------------------------------------------------------------------

  // Steps: a preset's caption, or "X=5", "Y=…", "W=…", "H=…" typed into that spin box.
  void scanAreaRules_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QSize>("control");
    QTest::newRow("WVGA at full width pulls X back to 0")
        << QStringList{"X=5"} << QRect(0, 0, 800, 480) << QSize(810, 490);
    QTest::newRow("WVGA: a narrower W lets X move up to the edge")
        << QStringList{"W=700", "X=150"} << QRect(100, 0, 700, 480) << QSize(710, 490);
    QTest::newRow("an X that exactly reaches the edge stays")
        << QStringList{"W=300", "X=500"} << QRect(500, 0, 300, 480) << QSize(310, 490);
    QTest::newRow("Full VGA caps W at 640")
        << QStringList{"Full VGA", "W=700"} << QRect(0, 0, 640, 480) << QSize(650, 490);
    QTest::newRow("Full VGA caps X + W at 640")
        << QStringList{"Full VGA", "W=600", "X=100"} << QRect(40, 0, 600, 480) << QSize(610, 490);
    QTest::newRow("Full VGA after Full WVGA")
        << QStringList{"Full WVGA", "Full VGA"} << QRect(0, 0, 640, 480) << QSize(650, 490);
    QTest::newRow("Diagram WVGA") << QStringList{"Diagram WVGA"} << QRect(0, 93, 648, 387)
                                  << QSize(658, 397);
    QTest::newRow("Diagram VGA") << QStringList{"Diagram VGA"} << QRect(0, 93, 520, 387)
                                 << QSize(530, 397);
    QTest::newRow("Diagram VGA from a shifted narrow area")
        << QStringList{"W=100", "X=700", "H=10", "Y=300", "Diagram VGA"} << QRect(0, 93, 520, 387)
        << QSize(530, 397);
    QTest::newRow("Full WVGA after a diagram")
        << QStringList{"Diagram WVGA", "Full WVGA"} << QRect(0, 0, 800, 480) << QSize(810, 490);
    QTest::newRow("Y = 100 then H = 400 gives H 380")
        << QStringList{"H=300", "Y=100", "H=400"} << QRect(0, 100, 800, 380) << QSize(810, 390);
    QTest::newRow("H at full height pulls Y back to 0")
        << QStringList{"Y=50"} << QRect(0, 0, 800, 480) << QSize(810, 490);
  }
  void scanAreaRules() {
    QFETCH(QStringList, steps);
    QFETCH(QRect, area);
    QFETCH(QSize, control);
    Harness h({}, false);
    TFMain& f = *h.form;
    const std::map<QString, QRadioButton*> presets = {{"Full VGA", f.RB_GVGA},
                                                      {"Full WVGA", f.RB_GWVGA},
                                                      {"Diagram VGA", f.RB_DVGA},
                                                      {"Diagram WVGA", f.RB_DWVGA}};
    const std::map<QString, QSpinBox*> spins = {
        {"X", f.SE_X}, {"Y", f.SE_Y}, {"W", f.SE_B}, {"H", f.SE_H}};
    for (const QString& step : steps) {
      if (presets.count(step) != 0) {
        QCOMPARE(presets.at(step)->text(), step);
        presets.at(step)->click();
        QVERIFY(presets.at(step)->isChecked());
      } else {
        const QStringList parts = step.split('=');
        QVERIFY(parts.size() == 2 && spins.count(parts[0]) != 0);
        spins.at(parts[0])->setValue(parts[1].toInt());
      }
    }
    QCOMPARE(QRect(f.SE_X->value(), f.SE_Y->value(), f.SE_B->value(), f.SE_H->value()), area);
    QCOMPARE(f.I_Scan->size(), control);
    QCOMPARE(f.I_Scan->bitmap().size(), QSize(810, 490));  // only the control's size changes
  }

  void frameColourFillsTheVisiblePart() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.show();
    f.setTabIndex(1);
    f.RB_DWVGA->click();  // control 658 x 397
    const QImage before = f.I_Scan->bitmap();

    // Cancelled: nothing changes.
    QTest::mouseClick(f.S_Rahmen, Qt::LeftButton);
    QCOMPARE(h.prompts->log, QStringList{"colour"});
    QCOMPARE(f.CD_Rahmen, QColor(Qt::black));
    QCOMPARE(f.S_Rahmen->brushColor(), QColor(Qt::black));
    QVERIFY(f.I_Scan->bitmap() == before);

    // Confirmed with any button: the square and the control's part of the bitmap take it.
    const QColor orange(250, 120, 10);
    h.prompts->colours = {orange};
    QTest::mouseClick(f.S_Rahmen, Qt::RightButton);
    QCOMPARE(f.CD_Rahmen, orange);
    QCOMPARE(f.S_Rahmen->brushColor(), orange);
    COMPARE_PICTURE(f.I_Scan->bitmap(), expectedPicture(before, orange, QSize(658, 397), 0, 0, 0,
                                                        [](int) { return 0; }));
  }

  // ---- Scan against the simulator ---------------------------------------------------------------

  void fullScanCopiesTheScreen() {
    ScanSetup s;
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    const QImage before = f.I_Scan->bitmap();
    f.PB_Scan->setValue(37);
    f.B_Dispcpy->click();

    QCOMPARE(h.prompts->infos(), QStringList{"All data received!"});
    COMPARE_PICTURE(f.I_Scan->bitmap(), expectedPicture(before, f.CD_Rahmen, QSize(810, 490), 0, 0,
                                                        800, [](int) { return 480; }));
    QCOMPARE(f.L_Spalte->text(), QStringLiteral("800"));
    QCOMPARE(f.PB_Scan->value(), f.PB_Scan->maximum());
    QVERIFY(!f.I_Scan->isHidden());
    QVERIFY(f.B_Dispcpy->isEnabled());
    QVERIFY(!f.B_Abort->isEnabled());
    QVERIFY(f.B_Abort->isHidden());
    QVERIFY(!f.operationRunning());
    // Every column acknowledged, the last ones after the scan had ended.
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().scanAcks == 800; }, 1000));
    const ScanTraffic t = scanTraffic(h);
    QCOMPARE(t.request, requestBytes(0, 0, 800, 480));
    QCOMPARE(t.acks, std::size_t{800});
    QCOMPARE(t.others, QStringList{});
    QCOMPARE(violationsAfterSettling(h), QStringList{});

    // "To Clipboard" copies the whole bitmap.
    f.B_Clip->click();
    COMPARE_PICTURE(QGuiApplication::clipboard()->image(), f.I_Scan->bitmap());
  }

  void rectangleScan_data() {
    QTest::addColumn<QRect>("area");
    QTest::newRow("offset rectangle") << QRect(123, 45, 300, 200);
    QTest::newRow("Diagram WVGA, padded columns") << QRect(0, 93, 648, 387);
    QTest::newRow("right edge, lowest Y, H = 3") << QRect(790, 470, 10, 3);
    QTest::newRow("one column") << QRect(400, 10, 1, 100);
  }
  void rectangleScan() {
    QFETCH(QRect, area);
    ScanSetup s;
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    setArea(f, area.x(), area.y(), area.width(), area.height());
    QCOMPARE(QRect(f.SE_X->value(), f.SE_Y->value(), f.SE_B->value(), f.SE_H->value()), area);
    f.I_Scan->bitmap().fill(kUntouched);
    const QImage before = f.I_Scan->bitmap();
    f.B_DispcpyClick();

    QCOMPARE(h.prompts->infos(), QStringList{"All data received!"});
    COMPARE_PICTURE(f.I_Scan->bitmap(),
                    expectedPicture(before, f.CD_Rahmen, area.size() + QSize(10, 10), area.x(),
                                    area.y(), area.width(), [&](int) { return area.height(); }));
    QCOMPARE(columnsShown(f), area.width());
    QCOMPARE(f.PB_Scan->value(), f.PB_Scan->maximum());
    QVERIFY(Harness::waitFor(
        [&] { return h.sim.stats().scanAcks == static_cast<std::size_t>(area.width()); }, 1000));
    const ScanTraffic t = scanTraffic(h);
    QCOMPARE(t.request, requestBytes(area.x(), area.y(), area.width(), area.height()));
    QCOMPARE(t.others, QStringList{});
    QCOMPARE(violationsAfterSettling(h), QStringList{});
  }

  // E is 4 for these heights: every column is read as a status record, index 0 as acceptance
  // and index 1 as a refusal with status 1.
  void heightsBelowThreeEndAtTheSecondColumn_data() {
    QTest::addColumn<int>("height");
    QTest::newRow("H = 0") << 0;
    QTest::newRow("H = 1") << 1;
    QTest::newRow("H = 2") << 2;
  }
  void heightsBelowThreeEndAtTheSecondColumn() {
    QFETCH(int, height);
    sim::SimConfig config;
    config.scanWindow = 2;  // nothing arrives after the refusal
    ScanSetup s(config);
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    setArea(f, 0, 0, 20, height);
    f.I_Scan->bitmap().fill(kUntouched);
    const QImage before = f.I_Scan->bitmap();
    f.B_DispcpyClick();

    QCOMPARE(h.prompts->infos(), QStringList{"Device doesn't respond!"});
    QCOMPARE(f.L_Spalte->text(), QStringLiteral("0"));
    COMPARE_PICTURE(f.I_Scan->bitmap(), expectedPicture(before, f.CD_Rahmen, QSize(30, height + 10),
                                                        0, 0, 0, [](int) { return 0; }));
    QCOMPARE(violationsAfterSettling(h), QStringList{});
    const ScanTraffic t = scanTraffic(h);
    QCOMPARE(t.request, requestBytes(0, 0, 20, height));
    QCOMPARE(t.acks, std::size_t{0});
    QCOMPARE(t.others, QStringList{});
  }

  // One column in flight at a time, so the failure's moment is exact.
  void scanFailures_data() {
    QTest::addColumn<int>("wrongLengthAt");
    QTest::addColumn<int>("outOfOrderAt");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("silentAt");  // -2: the device says nothing at all
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("drawn");
    const QString refused = QStringLiteral("Device doesn't respond!");
    const QString timeout = QStringLiteral("Timeout: Device doesn't respond!");
    QTest::newRow("wrong length") << 20 << -1 << 0 << -1 << refused << 20;
    QTest::newRow("wrong length, first column") << 0 << -1 << 0 << -1 << refused << 0;
    QTest::newRow("last index one too high") << -1 << 39 << 0 << -1 << refused << 39;
    QTest::newRow("refused with status 3") << -1 << -1 << 3 << -1 << refused << 0;
    QTest::newRow("silent from column 30") << -1 << -1 << 0 << 30 << timeout << 30;
    QTest::newRow("silent device") << -1 << -1 << 0 << -2 << timeout << 0;
  }
  void scanFailures() {
    QFETCH(int, wrongLengthAt);
    QFETCH(int, outOfOrderAt);
    QFETCH(int, status);
    QFETCH(int, silentAt);
    QFETCH(QString, text);
    QFETCH(int, drawn);
    ScanSetup s;
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    s.configure([&](sim::SimConfig& c) {
      c.scanWindow = 1;
      c.scanWrongLengthAt = wrongLengthAt;
      c.scanOutOfOrderAt = outOfOrderAt;
      c.scanStatus = status;
      c.scanSilentAt = std::max(silentAt, -1);
      c.silent = silentAt == -2;
    });
    const QRect area(10, 20, 40, 50);
    setArea(f, area.x(), area.y(), area.width(), area.height());
    f.I_Scan->bitmap().fill(kUntouched);
    const QImage before = f.I_Scan->bitmap();
    if (text.startsWith("Timeout")) {
      // Stands in for the 5 s time-out once the device has everything it will answer (a column
      // is acknowledged only once it has been counted).
      h.when(
          [&] {
            return h.sim.stats().scanAcks == static_cast<std::size_t>(drawn) &&
                   h.commandsStartingWith(8) == 1;
          },
          [&] { f.timeOutNow(); });
    }
    f.B_DispcpyClick();

    QCOMPARE(h.prompts->infos(), QStringList{text});
    QCOMPARE(columnsShown(f), drawn);
    COMPARE_PICTURE(f.I_Scan->bitmap(),
                    expectedPicture(before, f.CD_Rahmen, area.size() + QSize(10, 10), area.x(),
                                    area.y(), drawn, [&](int) { return area.height(); }));
    QVERIFY(f.B_Dispcpy->isEnabled());
    QVERIFY(!f.B_Abort->isEnabled());
    QVERIFY(!f.I_Scan->isHidden());
    QVERIFY(!f.operationRunning());
    // Each counted column was acknowledged before the failure, and nothing went out after it.
    QCOMPARE(violationsAfterSettling(h), QStringList{});
    const ScanTraffic t = scanTraffic(h);
    QCOMPARE(t.request, requestBytes(area.x(), area.y(), area.width(), area.height()));
    QCOMPARE(t.acks, static_cast<std::size_t>(drawn));
    QCOMPARE(t.others, QStringList{});
    QCOMPARE(h.sim.stats().scanCancels, std::size_t{0});
  }

  // The device drops the link after the k-th acknowledged column: the scan ends at once with
  // its own message, the new connection's probe answer is never taken for a scan status, and
  // that connection is synchronised only after the scan has ended.
  void aDropEndsTheScan_data() {
    QTest::addColumn<int>("dropAfterAcks");
    QTest::newRow("at the request") << 0;
    QTest::newRow("after column 1") << 1;
    QTest::newRow("after column 25") << 25;
  }
  void aDropEndsTheScan() {
    QFETCH(int, dropAfterAcks);
    ScanSetup s;
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    s.configure([](sim::SimConfig& c) { c.scanWindow = 1; });
    setArea(f, 10, 20, 40, 50);
    std::atomic<int> acks{0};
    sim::DeviceSimulator& device = h.sim;
    h.sim.setCommandListener([&](const Bytes& command) {
      if (!command.empty() && command[0] == 0) acks += static_cast<int>(command.size());
      if ((command[0] == 8 && dropAfterAcks == 0) || (command[0] == 0 && acks == dropAfterAcks)) {
        device.dropConnection();
      }
    });
    std::size_t probesAtReport = 99;
    h.prompts->onInformation = [&] { probesAtReport = h.commandsStartingWith(85); };
    f.B_DispcpyClick();
    h.prompts->onInformation = nullptr;
    h.sim.setCommandListener(nullptr);
    QCOMPARE(h.prompts->infos(), QStringList{"Connection to the device lost!"});
    QCOMPARE(probesAtReport, std::size_t{0});
    QVERIFY(columnsShown(f) <= dropAfterAcks + 1);
    QVERIFY(f.B_Dispcpy->isEnabled() && !f.B_Abort->isEnabled() && !f.I_Scan->isHidden());
    QVERIFY(!f.operationRunning());
    f.EWLANDevice->clear();
    QVERIFY(h.waitSynchronised());
    const ScanTraffic t = scanTraffic(h);
    QCOMPARE(t.acks, static_cast<std::size_t>(dropAfterAcks));
    QCOMPARE(t.others, (QStringList{"55", "12"}));
  }

  // Only an index not below W is refused. One below W is drawn where it says and moves the
  // count to index + 1; the device's next columns then complete the scan.
  void indexOutOfOrderBelowWIsDrawnWhereItSays() {
    sim::SimConfig config;
    config.scanWindow = 1;
    config.scanOutOfOrderAt = 20;  // column 20 arrives as index 21
    ScanSetup s(config);
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    const QRect area(10, 20, 40, 50);
    setArea(f, area.x(), area.y(), area.width(), area.height());
    f.I_Scan->bitmap().fill(kUntouched);
    QImage expected = expectedPicture(f.I_Scan->bitmap(), f.CD_Rahmen, QSize(50, 60), area.x(),
                                      area.y(), 40, [](int) { return 50; });
    for (int j = 0; j < 60; ++j) expected.setPixelColor(25, j, f.CD_Rahmen);  // slot 20 stays empty
    f.B_DispcpyClick();

    QCOMPARE(h.prompts->infos(), QStringList{"All data received!"});
    COMPARE_PICTURE(f.I_Scan->bitmap(), expected);
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().scanAcks == 40; }, 1000));
    QCOMPARE(violationsAfterSettling(h), QStringList{});
  }

  // Columns that arrive together with a faulty one are owed nothing: the device has given the
  // scan up. The acceptance and all ten columns come in one write, so the whole scan is treated
  // before anything could be acknowledged.
  void nothingIsOwedForColumnsThatCameWithTheFailure_data() {
    QTest::addColumn<int>("wrongLengthAt");
    QTest::addColumn<int>("outOfOrderAt");
    QTest::addColumn<int>("drawn");
    QTest::newRow("wrong length") << 5 << -1 << 5;
    QTest::newRow("index not below W") << -1 << 9 << 9;
  }
  void nothingIsOwedForColumnsThatCameWithTheFailure() {
    QFETCH(int, wrongLengthAt);
    QFETCH(int, outOfOrderAt);
    QFETCH(int, drawn);
    ScanSetup s;
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    s.configure([&](sim::SimConfig& c) {
      c.packRecords = true;  // consecutive answers in one write
      c.scanWindow = 10;
      c.scanWrongLengthAt = wrongLengthAt;
      c.scanOutOfOrderAt = outOfOrderAt;
    });
    const QRect area(30, 40, 10, 6);
    setArea(f, area.x(), area.y(), area.width(), area.height());
    f.I_Scan->bitmap().fill(kUntouched);
    const QImage before = f.I_Scan->bitmap();
    f.B_DispcpyClick();

    QCOMPARE(h.prompts->infos(), QStringList{"Device doesn't respond!"});
    QCOMPARE(columnsShown(f), drawn);
    // What came before the faulty column stays drawn.
    COMPARE_PICTURE(f.I_Scan->bitmap(),
                    expectedPicture(before, f.CD_Rahmen, area.size() + QSize(10, 10), area.x(),
                                    area.y(), drawn, [&](int) { return area.height(); }));
    QCOMPARE(violationsAfterSettling(h), QStringList{});
    const ScanTraffic t = scanTraffic(h);
    QCOMPARE(t.request, requestBytes(area.x(), area.y(), area.width(), area.height()));
    QCOMPARE(t.acks, std::size_t{0});
    QCOMPARE(t.others, QStringList{});
    QCOMPARE(h.sim.stats().scanCancels, std::size_t{0});
  }

  // The abort button stops a running scan: the device is told to stop, and the columns it still
  // sends are neither drawn nor acknowledged.
  void cancelMidScan() {
    ScanSetup s;
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    s.configure([](sim::SimConfig& c) {
      c.scanWindow = 1;
      c.latencyUs = 500;  // the 800 columns take long enough to be stopped midway
    });
    bool enabledWhileRunning = false;
    bool hiddenWhileRunning = false;
    h.when([&] { return h.sim.stats().scanAcks >= 100; },
           [&] {
             enabledWhileRunning = f.B_Abort->isEnabled() && !f.B_Dispcpy->isEnabled();
             hiddenWhileRunning = f.I_Scan->isHidden();
             f.B_Abort->click();
           });
    const QImage before = f.I_Scan->bitmap();
    f.B_Dispcpy->click();

    QCOMPARE(h.prompts->infos(), QStringList{"Device doesn't respond!"});
    QVERIFY(enabledWhileRunning && hiddenWhileRunning);
    const int counted = columnsShown(f);
    QVERIFY2(counted >= 100 && counted < 800, qPrintable(QString::number(counted)));
    QVERIFY(f.B_Dispcpy->isEnabled());
    QVERIFY(!f.B_Abort->isEnabled());
    QVERIFY(!f.I_Scan->isHidden());
    QVERIFY(!f.operationRunning());
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().scanCancels == 1; }, 1000));
    QCOMPARE(violationsAfterSettling(h), QStringList{});
    const ScanTraffic t = scanTraffic(h);
    QVERIFY(t.acks <= static_cast<std::size_t>(counted));
    QCOMPARE(t.others, QStringList{"0a"});
    QCOMPARE(h.sim.commandLog().back(), Bytes{10});
    // Columns that come in after the cancel are not drawn.
    COMPARE_PICTURE(f.I_Scan->bitmap(), expectedPicture(before, f.CD_Rahmen, QSize(810, 490), 0, 0,
                                                        counted, [](int) { return 480; }));
  }

  void noConnection() {
    ScanSetup s;
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    h.sim.stop();
    QVERIFY(Harness::waitFor([&] { return !f.CB_WLAN->isChecked(); }));
    const std::size_t logged = h.sim.commandLog().size();
    f.RB_DVGA->click();
    const QImage before = f.I_Scan->bitmap();
    f.L_Spalte->setText(QStringLiteral("17"));
    f.B_DispcpyClick();

    QCOMPARE(h.prompts->infos(), QStringList{"No connection available!"});
    // The area is still painted, and nothing else happens.
    COMPARE_PICTURE(f.I_Scan->bitmap(), expectedPicture(before, f.CD_Rahmen, QSize(530, 397), 0, 0,
                                                        0, [](int) { return 0; }));
    QCOMPARE(f.L_Spalte->text(), QStringLiteral("17"));
    QVERIFY(!f.operationRunning());
    QVERIFY(f.B_Dispcpy->isEnabled());
    QCOMPARE(h.sim.commandLog().size(), logged);
  }

  // Columns that arrive together are acknowledged together: one acknowledgement carrying one zero
  // byte each, also for the batch whose last column completes the scan.
  void oneAcknowledgementPerBatch() {
    ScanSetup s;
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    s.configure([](sim::SimConfig& c) {
      c.packRecords = true;  // each batch of columns in one write
      c.scanWindow = 4;
    });
    const QRect area(200, 300, 10, 3);
    setArea(f, area.x(), area.y(), area.width(), area.height());
    f.I_Scan->bitmap().fill(kUntouched);
    const QImage before = f.I_Scan->bitmap();
    f.B_DispcpyClick();

    QCOMPARE(h.prompts->infos(), QStringList{"All data received!"});
    QVERIFY(Harness::waitFor([&] { return h.sim.stats().scanAcks == 10; }, 1000));
    QCOMPARE(h.sim.commandLog(),
             (std::vector<Bytes>{requestBytes(area.x(), area.y(), area.width(), area.height()),
                                 Bytes(4, 0), Bytes(4, 0), Bytes(2, 0)}));
    COMPARE_PICTURE(f.I_Scan->bitmap(),
                    expectedPicture(before, f.CD_Rahmen, area.size() + QSize(10, 10), area.x(),
                                    area.y(), 10, [&](int) { return area.height(); }));
  }

  // The scan keeps the area it asked the device for: changing SE_H while it runs resizes the
  // control only, and every column is drawn at the height requested, never past a record nor
  // outside the picture's rows.
  void heightChangedDuringTheScan_data() {
    QTest::addColumn<int>("newHeight");
    QTest::newRow("raised to 480") << 480;
    QTest::newRow("lowered to 40") << 40;
  }
  void heightChangedDuringTheScan() {
    QFETCH(int, newHeight);
    ScanSetup s;
    QVERIFY(s.ready());
    Harness& h = s.h;
    TFMain& f = *h.form;
    s.configure([](sim::SimConfig& c) {
      c.scanWindow = 1;
      c.latencyUs = 500;
    });
    const QRect area(700, 0, 100, 100);
    setArea(f, area.x(), area.y(), area.width(), area.height());
    f.I_Scan->bitmap().fill(kUntouched);
    const QImage before = f.I_Scan->bitmap();
    bool changedWhileRunning = false;
    h.when([&] { return h.sim.stats().scanAcks >= 20; },
           [&] {
             changedWhileRunning = f.operationRunning();
             f.SE_H->setValue(newHeight);
           });
    f.B_DispcpyClick();

    QCOMPARE(h.prompts->infos(), QStringList{"All data received!"});
    QVERIFY(changedWhileRunning);
    QCOMPARE(f.SE_H->value(), newHeight);
    QCOMPARE(f.I_Scan->size(), QSize(110, newHeight + 10));
    QCOMPARE(columnsShown(f), 100);
    COMPARE_PICTURE(f.I_Scan->bitmap(),
                    expectedPicture(before, f.CD_Rahmen, QSize(110, 110), area.x(), area.y(), 100,
                                    [](int) { return 100; }));
  }

  // ---- Clipboard and bitmap file ----------------------------------------------------------------

  void clipboardBeforeAnyScanIsBlack() {
    Harness h({}, false);
    QGuiApplication::clipboard()->clear();
    h.form->B_Clip->click();
    const QImage copied = QGuiApplication::clipboard()->image();
    QCOMPARE(copied.size(), QSize(810, 490));
    QImage black(810, 490, QImage::Format_RGB888);
    black.fill(Qt::black);
    COMPARE_PICTURE(copied, black);
  }

  void saveWritesTheWholeBitmap() {
    Harness h({}, false);
    TFMain& f = *h.form;
    f.setTabIndex(1);
    QCOMPARE(f.PC_main->currentWidget(), f.TS_Dispcpy);
    // A picture that shows a crop, a flip or swapped channels.
    f.RB_DWVGA->click();
    h.prompts->colours = {QColor(10, 200, 30)};
    f.S_RahmenMouseUp();
    f.I_Scan->bitmap().setPixelColor(809, 489, QColor(200, 100, 50));
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("copy.BMP"));
    h.prompts->log.clear();
    h.prompts->files = {path};
    f.MI_Speichern->trigger();

    QCOMPARE(h.prompts->log, QStringList{"save"});
    QCOMPARE(h.prompts->lastDialog.defaultExt, QStringLiteral("*.BMP"));
    QCOMPARE(h.prompts->lastDialog.filter,
             QStringLiteral("Bilddatei *.BMP|*.BMP|PNG-Bild *.png|*.png"));
    QCOMPARE(f.SD_Datei.filter, QStringLiteral("Bilddatei *.BMP|*.BMP|PNG-Bild *.png|*.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(2), QByteArray("BM"));
    file.close();
    const QImage saved(path);
    QCOMPARE(saved.size(), QSize(810, 490));
    COMPARE_PICTURE(saved, f.I_Scan->bitmap());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"copy.BMP"});

    // A name ending in .png (any case) gets PNG bytes, the same pixels.
    for (const char* name : {"shot.png", "upper.PNG"}) {
      const QString png = dir.filePath(QString::fromLatin1(name));
      h.prompts->files = {png};
      f.MI_Speichern->trigger();
      QFile written(png);
      QVERIFY(written.open(QIODevice::ReadOnly));
      QCOMPARE(written.read(8), QByteArray("\x89PNG\r\n\x1a\n"));
      written.close();
      const QImage back(png, "PNG");
      QCOMPARE(back.size(), QSize(810, 490));
      COMPARE_PICTURE(back.convertToFormat(f.I_Scan->bitmap().format()), f.I_Scan->bitmap());
      QVERIFY(QFile::remove(png));
    }

    // Cancelled: the dialog keeps its settings and nothing is written.
    QVERIFY(QFile::remove(path));
    f.SD_Datei.filter.clear();
    f.MI_Speichern->trigger();
    QCOMPARE(f.SD_Datei.filter, QStringLiteral("Bilddatei *.BMP|*.BMP|PNG-Bild *.png|*.png"));
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
  }

  void saveOnOtherPagesShowsNoDialog_data() {
    QTest::addColumn<int>("tab");
    QTest::newRow("Update Software") << 0;
    QTest::newRow("Recorder") << 2;
  }
  void saveOnOtherPagesShowsNoDialog() {
    QFETCH(int, tab);
    Harness h({}, false);
    h.form->setTabIndex(tab);
    QVERIFY(h.form->PC_main->currentWidget() != h.form->TS_Dispcpy);
    h.prompts->files = {QStringLiteral("/nonexistent/never.BMP")};
    h.form->MI_Speichern->trigger();
    QCOMPARE(h.prompts->log, QStringList{});
    QCOMPARE(h.prompts->files.size(), std::size_t{1});
  }

  void saveToAnUnwritablePathReportsIt_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("missing folder") << "missing/copy.BMP";
    QTest::newRow("name of a folder") << "folder";
  }
  void saveToAnUnwritablePathReportsIt() {
    QFETCH(QString, name);
    Harness h({}, false);
    h.form->setTabIndex(1);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    h.prompts->files = {dir.filePath(name)};
    h.form->MI_Speichern->trigger();

    const QStringList infos = h.prompts->infos();
    QCOMPARE(infos.size(), 1);
    QVERIFY2(infos[0].contains(dir.filePath(name)), qPrintable(infos[0]));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"folder"});
    QVERIFY(QDir(dir.filePath("folder")).isEmpty());
  }
};

QTEST_MAIN(TestDisplay)
#include "tst_display.moc"
