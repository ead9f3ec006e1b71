/*
 * Gives a window, or one control, a fixed set of colours that does not depend on the desktop's.
 * skyPalette builds the palette anew on each call, and both other functions take their colours
 * from it. applySkyStyle opens the style sheet before it touches the window, so a failed open
 * leaves the window unchanged.
 */
#include "window/Style.h"

#include <QFile>
#include <QPalette>
#include <QWidget>

#include "window/Prompts.h"

namespace {

const QColor kSurface(0xe8, 0xf1, 0xfb);
const QColor kInk(0x10, 0x24, 0x3e);
const QColor kGreyInk(0x5f, 0x71, 0x89);  // 4.6:1 on the surface
const QColor kAccent(0x4a, 0x86, 0xc8);

}  // namespace

QPalette skyPalette() {
  QPalette p;
  for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    // Text, window text and button text share this ink, so a disabled control turns grey in all
    // three at once.
    const QColor ink = disabled ? kGreyInk : kInk;
    p.setColor(group, QPalette::Window, kSurface);
    p.setColor(group, QPalette::WindowText, ink);
    p.setColor(group, QPalette::Base, disabled ? QColor(0xf1, 0xf5, 0xfa) : Qt::white);
    p.setColor(group, QPalette::AlternateBase, QColor(0xf1, 0xf5, 0xfa));
    p.setColor(group, QPalette::Text, ink);
    p.setColor(group, QPalette::PlaceholderText, kGreyInk);
    p.setColor(group, QPalette::Button, QColor(0xdc, 0xeb, 0xfa));
    p.setColor(group, QPalette::ButtonText, ink);
    p.setColor(group, QPalette::BrightText, Qt::white);
    p.setColor(group, QPalette::Highlight, disabled ? QColor(0xa9, 0xbd, 0xd6) : kAccent);
    p.setColor(group, QPalette::HighlightedText, Qt::white);
    p.setColor(group, QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe1));
    p.setColor(group, QPalette::ToolTipText, kInk);
    p.setColor(group, QPalette::Link, QColor(0x1a, 0x4f, 0x8f));
    p.setColor(group, QPalette::LinkVisited, QColor(0x55, 0x33, 0x88));
    p.setColor(group, QPalette::Light, Qt::white);
    p.setColor(group, QPalette::Midlight, QColor(0xcf, 0xe1, 0xf5));
    p.setColor(group, QPalette::Mid, QColor(0x7e, 0xa6, 0xd6));
    p.setColor(group, QPalette::Dark, QColor(0x5b, 0x86, 0xbd));
    p.setColor(group, QPalette::Shadow, QColor(0x33, 0x44, 0x55));
  }
  return p;
}

bool applySkyStyle(QWidget& window, Prompts& prompts) {
  // Registers the resource collection explicitly: Qt does not do so by itself when the resources
  // sit in a static library, and the sheet's path would then not open.
  Q_INIT_RESOURCE(sky);
  QFile sheet(QStringLiteral(":/styles/Sky.qss"));
  if (!sheet.open(QIODevice::ReadOnly)) {
    prompts.information(
        nullptr, QStringLiteral("The style \"Sky\" could not be applied: ") + sheet.errorString());
    return false;
  }
  // Where both name a colour the sheet's rules win; the palette serves what the sheet leaves
  // alone.
  window.setPalette(skyPalette());
  window.setStyleSheet(QString::fromUtf8(sheet.readAll()));
  return true;
}

void useSkyPalette(QWidget* widget) { widget->setPalette(skyPalette()); }
