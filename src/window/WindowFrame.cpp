// The window's frame around the form: the menu, which of its entries the page shown can use.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>

#include "window/Main_eng.h"

void TFMain::buildMenu() {
  M_Datei = menuBar()->addMenu(QStringLiteral("&File"));
  MI_Oeffnen = M_Datei->addAction(QStringLiteral("&Open"));
  MI_Oeffnen->setShortcut(QKeySequence::Open);
  MI_Speichern = M_Datei->addAction(QStringLiteral("&Save"));
  MI_Speichern->setShortcut(QKeySequence::Save);
  N1 = M_Datei->addSeparator();
  MI_Beenden = M_Datei->addAction(QStringLiteral("&Close"));
  MI_Beenden->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  M_Interface = menuBar()->addMenu(QStringLiteral("&Interface"));
  MI_WLAN = M_Interface->addAction(QStringLiteral("Find &WLAN Connection"));
  M_Hilfe = menuBar()->addMenu(QStringLiteral("&Help"));
  MI_Info = M_Hilfe->addAction(QStringLiteral("&Info"));
  MI_Info->setShortcut(QKeySequence(Qt::Key_F1));
}

void TFMain::updateFileMenu() {
  // File > Open and File > Save do something on these pages only.
  QWidget* page = PC_main->currentWidget();
  MI_Oeffnen->setEnabled(page == TS_Download || page == TS_Speicher);
  MI_Speichern->setEnabled(page == TS_Dispcpy || page == TS_Speicher);
}
