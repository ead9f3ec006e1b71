// The scan rectangle's interlocks, its presets and the frame colour.
#include <QPainter>
#include <QRadioButton>
#include <QSpinBox>

#include "display/ScanGeometry.h"
#include "window/Main_eng.h"
#include "window/Widgets.h"

namespace {
constexpr int kFrameBand = 2 * display::kBorder;  // frame colour on each side of the picture
}

// The width limit follows the checked preset; every correction runs the same handler again
// once, and the corrected value then passes the test.
static int widthLimit(const TFMain& f) {
  return f.RB_GVGA->isChecked() || f.RB_DVGA->isChecked() ? display::kVgaWidth
                                                          : display::kScreenWidth;
}

void TFMain::SE_XChange() {
  const int limit = widthLimit(*this);
  if (limit - SE_B->value() < SE_X->value()) SE_X->setValue(limit - SE_B->value());
}

void TFMain::SE_YChange() {
  if (display::kScreenHeight - SE_H->value() < SE_Y->value()) {
    SE_Y->setValue(display::kScreenHeight - SE_H->value());
  }
}

void TFMain::SE_BChange() {
  const int limit = widthLimit(*this);
  if (limit - SE_X->value() < SE_B->value()) SE_B->setValue(limit - SE_X->value());
  I_Scan->resize(SE_B->value() + kFrameBand, I_Scan->height());
}

void TFMain::SE_HChange() {
  if (display::kScreenHeight - SE_Y->value() < SE_H->value()) {
    SE_H->setValue(display::kScreenHeight - SE_Y->value());
  }
  I_Scan->resize(I_Scan->width(), SE_H->value() + kFrameBand);
}

namespace {
void applyPreset(TFMain& f, std::initializer_list<std::pair<QSpinBox*, int>> assignments) {
  for (const auto& [spin, value] : assignments) spin->setValue(value);
  f.I_Scan->resize(f.SE_B->value() + kFrameBand, f.SE_H->value() + kFrameBand);
}
}  // namespace

void TFMain::RB_GVGAClick() {
  applyPreset(*this, {{SE_X, 0}, {SE_Y, 0}, {SE_B, 640}, {SE_H, 480}});
}

void TFMain::RB_GWVGAClick() {
  applyPreset(*this, {{SE_X, 0}, {SE_Y, 0}, {SE_B, 800}, {SE_H, 480}});
}

// The diagram presets shrink the rectangle to 1 x 1 first, so the new X and Y are not pulled
// back by the old width and height.
void TFMain::RB_DVGAClick() {
  applyPreset(*this, {{SE_B, 1}, {SE_H, 1}, {SE_X, 0}, {SE_Y, 93}, {SE_B, 520}, {SE_H, 387}});
}

void TFMain::RB_DWVGAClick() {
  applyPreset(*this, {{SE_B, 1}, {SE_H, 1}, {SE_X, 0}, {SE_Y, 93}, {SE_B, 648}, {SE_H, 387}});
}

void TFMain::fillScanArea() {
  QPainter painter(&I_Scan->bitmap());
  painter.fillRect(QRect(0, 0, I_Scan->width(), I_Scan->height()), CD_Rahmen);
  I_Scan->update();
}

void TFMain::S_RahmenMouseUp() {
  QColor colour = CD_Rahmen;
  if (!prompts_->chooseColor(this, colour)) return;
  CD_Rahmen = colour;
  S_Rahmen->setBrushColor(colour);
  fillScanArea();
}
