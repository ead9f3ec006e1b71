// The main window's layout: every page with its controls at their designed places, and the menu.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStatusBar>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>

#include "device/UploadOperation.h"
#include "window/Info.h"
#include "window/Main_eng.h"
#include "window/Style.h"
#include "window/TargetFolder.h"
#include "window/Widgets.h"

namespace {

// The folder tree and the file list learn nothing from a file's content: a file icon or a type
// name by content type would have each file read while it is shown, a copy's temporary file and
// its target among them, and on Windows such a read makes the copy's rename over its target fail
// ("Sharing violation"). Folders keep the system's icons; files show by name, as the form's do.
class FolderIcons : public QFileIconProvider {
 public:
  QIcon icon(const QFileInfo& info) const override {
    return info.isDir() ? QFileIconProvider::icon(info) : QIcon();
  }
  QString type(const QFileInfo& info) const override {
    return info.isDir() ? QStringLiteral("Folder") : QStringLiteral("File");
  }
  using QFileIconProvider::icon;
};

// Places a control at its design position (pixels at 96 dpi, relative to its parent).
template <class W>
W* place(W* widget, int left, int top, int width, int height) {
  widget->setGeometry(left, top, width, height);
  return widget;
}

// A label sized to its text, for the rows whose design gives only a position.
QLabel* label(const QString& text, QWidget* parent, int left, int top) {
  auto* l = new QLabel(text, parent);
  l->move(left, top);
  l->adjustSize();
  return l;
}

// A progress bar from 0 to 100 with a name for accessibility clients.
QProgressBar* progressBar(QWidget* parent, int left, int top, int width, const QString& name) {
  auto* bar = place(new QProgressBar(parent), left, top, width, 17);
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setAccessibleName(name);
  return bar;
}

}  // namespace

// ---- Layout ------------------------------------------------------------------------------------

void TFMain::buildLayout() {
  setWindowTitle(QStringLiteral("WLAN Interface to ZAQ 71/72"));
  // The form's texts are in left-to-right languages: under a right-to-left desktop (-reverse)
  // it would be half mirrored, with its punctuation at the wrong end.
  if (QGuiApplication::isRightToLeft()) QGuiApplication::setLayoutDirection(Qt::LeftToRight);
  // Before the controls exist, so that captions are fitted in the look they are shown in.
  applySkyStyle(*this, *prompts_);
  setWindowIcon(programIcon());

  // The form keeps its designed size and positions; in a window too small for it the menu, the
  // top strip with the tabs and the status line stay, and the page shown scrolls.
  auto* client = new FormClient(kDesignedClientSize);
  client->setObjectName(QStringLiteral("skyClient"));
  // The form's captions were sized for this 8-point face; menus and dialogs keep the desktop's.
  QFont base = font();
  if (QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"))) {
    base.setFamily(QStringLiteral("MS Sans Serif"));
  }
  base.setPointSize(8);
  client->setFont(base);
  client->resize(kDesignedClientSize);
  setCentralWidget(client);

  Bevel1 = place(new QFrame(client), 0, 0, 1018, 1);
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);

  GroupBox2 = place(new QGroupBox(client), 256, 5, 169, 26);
  CB_WLAN =
      place(new QCheckBox(QStringLiteral("WLAN Access to Device:"), GroupBox2), 9, 4, 152, 17);
  fitCaption(CB_WLAN);
  makeIndicator(CB_WLAN);

  EWLANDevice = place(new QLineEdit(client), 432, 7, 185, 21);
  EWLANDevice->setEnabled(false);
  EWLANDevice->setReadOnly(true);
  EWLANDevice->setAccessibleName(QStringLiteral("Device identification"));

  PC_main = place(new PageControl(client), 11, 40, 985, 536);
  client->setPageControl(PC_main);
  TS_Download = new QWidget;
  TS_Dispcpy = new QWidget;
  TS_ZAQ74 = new QWidget;
  TS_Speicher = new QWidget;
  TS_Recorder = new QWidget;
  PC_main->addTab(TS_Download, QStringLiteral("Update Software"));
  PC_main->addTab(TS_Dispcpy, QStringLiteral("Display Copy"));
  PC_main->addTab(TS_ZAQ74, QStringLiteral("ZAQ35E"));
  PC_main->addTab(TS_Speicher, QStringLiteral("Speicherplätze"));
  PC_main->addTab(TS_Recorder, QStringLiteral("Recorder"));
  PC_main->setTabVisible(2, false);
  PC_main->setTabVisible(3, false);
  PC_main->setCurrentIndex(0);

  buildDownloadPage();
  buildDisplayPage();
  buildLiveViewPage();
  buildSlotPage();
  buildRecorderPage();
  // Drawn by the style from the palette: spin boxes, and the indicators of check and radio boxes.
  for (QWidget* page : {TS_Download, TS_Dispcpy, TS_ZAQ74, TS_Speicher}) orderTabsByLayout(page);
  // The Recorder's left side (the device's list and the copy) comes before the PC's folders.
  orderTabsByLayout(TS_Recorder, {DLB_RFile->x() - 4});
  for (QSpinBox* box : client->findChildren<QSpinBox*>()) useSkyPalette(box);
  for (QAbstractButton* box : client->findChildren<QAbstractButton*>()) {
    if (!qobject_cast<QPushButton*>(box)) useSkyPalette(box);
  }
  for (QPushButton* button : client->findChildren<QPushButton*>()) fitCaption(button);
  // The form's labels size themselves to their text; those given a width keep it where it is
  // enough.
  for (QLabel* l : client->findChildren<QLabel*>()) {
    l->ensurePolished();
    if (l->fontMetrics().horizontalAdvance(l->text()) > l->contentsRect().width()) {
      l->resize(l->sizeHint().width(), l->height());
    }
  }
  static_cast<PageControl*>(PC_main)->fitContentToControls();
  buildMenu();
  buildStatusLine();
  buildTimers();
  connectHandlers();
  resize(designedSize());
}

QSize TFMain::designedSize() const {
  return kDesignedClientSize +
         QSize(0, menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
}

void TFMain::buildDownloadPage() {
  QWidget* page = PageControl::scrollingContent(TS_Download);
  Label2 = label(QStringLiteral("File"), page, 32, 35);
  LB_Applikation = place(new QListWidget(page), 72, 32, 137, 18);
  LB_Applikation->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Label2->setBuddy(LB_Applikation);
  LB_Applikation->setAccessibleName(QStringLiteral("File"));
  B_Sync = place(new QPushButton(QStringLiteral("Synchronize"), page), 496, 216, 97, 25);

  GB_Download = place(new QGroupBox(QStringLiteral("Update Firmware"), page), 32, 88, 345, 169);
  GB_Download->setEnabled(false);
  L_Send = place(new QLabel(bytesSentCaption(), GB_Download), 157, 36, 80, 13);
  fitCaption(L_Send, {bytesSentCaption(), clearingMemoryCaption()});
  L_Bytes = place(new QLabel(QStringLiteral("0"), GB_Download), 241, 36, 90, 13);
  // Read by its text; what it counts comes from its caption.
  L_Bytes->setAccessibleDescription(QStringLiteral("Bytes sent"));
  L_Send->setBuddy(L_Bytes);
  B_Start = place(new QPushButton(QStringLiteral("Start"), GB_Download), 190, 80, 75, 25);
  RB_Vozore = place(new QRadioButton(QStringLiteral("ZAQ Software"), GB_Download), 16, 40, 113, 17);
  RB_LAN = place(new QRadioButton(QStringLiteral("LAN Driver"), GB_Download), 16, 88, 113, 17);
  PB_Sent = progressBar(GB_Download, 56, 128, 233, QStringLiteral("Upload progress"));

  GroupBox3 = place(new QGroupBox(page), 448, 96, 193, 97);
  CB_Boot =
      place(new QCheckBox(QStringLiteral("Factory Image active"), GroupBox3), 16, 19, 153, 17);
  CB_Konfiguration =
      place(new QCheckBox(QStringLiteral("ZAQ Software active"), GroupBox3), 16, 56, 161, 17);
  for (QCheckBox* indicator : {CB_Boot, CB_Konfiguration}) {
    fitCaption(indicator);
    makeIndicator(indicator);
  }
}

void TFMain::buildDisplayPage() {
  QWidget* page = PageControl::scrollingContent(TS_Dispcpy);
  I_Scan = place(new ImageView(QSize(810, 490), QImage::Format_RGB888, page), 8, 8, 810, 490);
  I_Scan->setAccessibleName(QStringLiteral("Display copy"));
  L_Spaltet = place(new QLabel(QStringLiteral("Column:"), page), 856, 332, 50, 13);
  L_Spalte = place(new QLabel(QStringLiteral("0"), page), 915, 332, 50, 13);
  L_Spalte->setAccessibleDescription(QStringLiteral("Column"));
  L_Spaltet->setBuddy(L_Spalte);
  B_Dispcpy = place(new QPushButton(QStringLiteral("Scan"), page), 856, 392, 89, 25);
  B_Abort = place(new QPushButton(QStringLiteral("Cancel"), page), 856, 424, 89, 25);
  B_Abort->setVisible(false);
  B_Clip = place(new QPushButton(QStringLiteral("To Clipboard"), page), 856, 464, 89, 25);
  PB_Scan = progressBar(page, 824, 360, 150, QStringLiteral("Scan progress"));

  GroupBox1 = place(new QGroupBox(QStringLiteral("Area"), page), 832, 8, 129, 305);
  Label5 = label(QStringLiteral("X:"), GroupBox1, 16, 28);
  Label6 = label(QStringLiteral("Y:"), GroupBox1, 16, 60);
  Label7 = label(QStringLiteral("W:"), GroupBox1, 16, 92);
  Label8 = label(QStringLiteral("H:"), GroupBox1, 16, 124);
  const auto spin = [this](QLabel* buddy, int left, int top, int maximum, int value) {
    auto* s = place(new QSpinBox(GroupBox1), left, top, 65, 30);
    s->setRange(0, maximum);
    s->setValue(value);
    buddy->setBuddy(s);
    s->setAccessibleName(buddy->text());
    return s;
  };
  SE_X = spin(Label5, 40, 16, 790, 0);
  SE_Y = spin(Label6, 40, 50, 470, 0);
  SE_B = spin(Label7, 40, 84, 800, 800);
  SE_H = spin(Label8, 41, 118, 480, 480);
  RB_GVGA = place(new QRadioButton(QStringLiteral("Full VGA"), GroupBox1), 16, 160, 105, 17);
  RB_GWVGA = place(new QRadioButton(QStringLiteral("Full WVGA"), GroupBox1), 16, 184, 105, 17);
  RB_GWVGA->setChecked(true);
  RB_DVGA = place(new QRadioButton(QStringLiteral("Diagram VGA"), GroupBox1), 16, 208, 105, 17);
  RB_DWVGA = place(new QRadioButton(QStringLiteral("Diagram WVGA"), GroupBox1), 16, 232, 105, 17);
  for (QAbstractButton* preset :
       std::initializer_list<QAbstractButton*>{RB_GVGA, RB_GWVGA, RB_DVGA, RB_DWVGA}) {
    fitCaption(preset);
  }
  Label9 = place(new QLabel(QStringLiteral("Frame:"), GroupBox1), 24, 264, 40, 13);
  S_Rahmen =
      place(new ShapeWidget(ShapeWidget::Kind::Rectangle, Qt::black, GroupBox1), 80, 256, 25, 25);
  S_Rahmen->setAccessibleName(QStringLiteral("Frame"));
  S_Rahmen->setFocusPolicy(Qt::StrongFocus);
}

void TFMain::buildLiveViewPage() {
  QWidget* page = PageControl::scrollingContent(TS_ZAQ74);
  I_Display = place(new ImageView(QSize(793, 433), QImage::Format_RGB888, page), 8, 64, 793, 433);
  I_Display->setAccessibleName(QStringLiteral("Live view"));
  L_Sample = label(QStringLiteral("Sample: 0"), page, 136, 8);
  L_Rate = label(QStringLiteral("Samplerate: 0"), page, 336, 8);
  SB_Display = place(new QScrollBar(Qt::Horizontal, page), 8, 32, 721, 16);
  SB_Display->setRange(0, 64575);
  SB_Display->setPageStep(100);
  SB_Display->setSingleStep(10);
  SB_Display->setAccessibleName(QStringLiteral("Display position"));
  B_Minus = place(new QPushButton(QStringLiteral("-"), page), 741, 29, 20, 20);
  // The form's limit of two characters is on typing, and the box takes none: a Qt length limit
  // would also cut the initial text.
  E_Ebene = place(new QLineEdit(QStringLiteral("*.*"), page), 760, 28, 25, 21);
  E_Ebene->setReadOnly(true);
  E_Ebene->setAccessibleName(QStringLiteral("Ebene"));
  B_PLus = place(new QPushButton(QStringLiteral("+"), page), 784, 29, 20, 20);
  CB_Mess =
      place(new QCheckBox(QStringLiteral("Spektrum mit Messgenauigkeit"), page), 576, 8, 177, 17);
  fitCaption(CB_Mess);
  B_Capture = place(new QPushButton(QStringLiteral("Capture"), page), 816, 24, 75, 25);
  B_End = place(new QPushButton(QStringLiteral("Ende"), page), 896, 24, 75, 25);
  B_End->setEnabled(false);
  B_Audio = place(new QPushButton(QStringLiteral("Audio"), page), 856, 88, 75, 25);
  CB_Audio = place(new QComboBox(page), 816, 136, 153, 21);
  CB_Audio->setEditable(true);
  CB_Audio->addItem(QStringLiteral("keine Audio-Device"));
  CB_Audio->setCurrentIndex(0);
  CB_Audio->setAccessibleName(QStringLiteral("Audio-Device"));
  CB_AOK = place(new QCheckBox(QStringLiteral("Verwendung möglich"), page), 824, 168, 137, 17);
  fitCaption(CB_AOK);
  S_Wheel =
      place(new ShapeWidget(ShapeWidget::Kind::Circle, Qt::lightGray, page), 848, 336, 100, 100);
  S_Grip = place(new ShapeWidget(ShapeWidget::Kind::Circle, Qt::white, page), 888, 336, 20, 29);
}

void TFMain::buildSlotPage() {
  QWidget* page = PageControl::scrollingContent(TS_Speicher);
  SG_Speicher = place(new QTableWidget(64, 12, page), 8, 8, 801, 489);
  SG_Speicher->horizontalHeader()->hide();
  SG_Speicher->verticalHeader()->hide();
  SG_Speicher->verticalHeader()->setDefaultSectionSize(20);
  SG_Speicher->setEditTriggers(QAbstractItemView::NoEditTriggers);
  const int widths[12] = {40, 152, 75, 60, 58, 72, 55, 48, 72, 49, 47, 41};
  for (int c = 0; c < 12; ++c) SG_Speicher->setColumnWidth(c, widths[c]);
  SG_Speicher->setAccessibleName(QStringLiteral("Speicherplätze"));
  // The widest text each column shows, so that no slot value is cut.
  fitGridFont(SG_Speicher,
              {QString(), QString(17, QLatin1Char('n')), QStringLiteral("142.000.000,0"),
               QStringLiteral("Auto"), QStringLiteral("65.535"), QStringLiteral("  -32.768"),
               QStringLiteral("75 kHz"), QStringLiteral("50 Ohm"), QStringLiteral("20 dB"),
               QStringLiteral("Auto"), QStringLiteral("170k"), QStringLiteral("15")});
  Label11 = label(QStringLiteral("Datei:"), page, 824, 48);
  LB_Speicher = place(new QListWidget(page), 824, 72, 137, 18);
  LB_Speicher->addItem(QStringLiteral("keine"));
  LB_Speicher->setAccessibleName(QStringLiteral("Datei"));
  Label10 = label(QStringLiteral("Speicherplätze:"), page, 832, 296);
  B_Laden = place(new QPushButton(QStringLiteral("Laden vom ZAQ74"), page), 832, 320, 129, 25);
  Label12 = label(QStringLiteral("Bytes:"), page, 840, 360);
  L_SBytes = label(QStringLiteral("0"), page, 880, 360);
  B_Speichern =
      place(new QPushButton(QStringLiteral("Speichern im ZAQ74"), page), 832, 384, 129, 25);
  B_Speichern->setEnabled(false);
  B_Loeschen = place(new QPushButton(QStringLiteral("Alles Löschen"), page), 832, 456, 129, 25);
}

void TFMain::buildRecorderPage() {
  QWidget* page = PageControl::scrollingContent(TS_Recorder);
  B_List = place(new QPushButton(QStringLiteral("Load List"), page), 62, 32, 75, 25);
  SG_Files = place(new QTableWidget(1, 1, page), 24, 72, 161, 417);
  SG_Files->horizontalHeader()->hide();
  SG_Files->verticalHeader()->hide();
  SG_Files->setColumnWidth(0, 157);
  SG_Files->verticalHeader()->setDefaultSectionSize(20);
  SG_Files->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SG_Files->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SG_Files->setAccessibleName(QStringLiteral("Recordings"));
  B_Files = place(new QPushButton(QStringLiteral("Copy File"), page), 264, 104, 75, 25);
  PB_Files = progressBar(page, 200, 152, 209, QStringLiteral("Copy progress"));
  CB_Deco = place(new QCheckBox(QStringLiteral("Decompress to WAV"), page), 248, 192, 121, 17);
  CB_Deco->setChecked(true);
  fitCaption(CB_Deco);
  L_Deco = label(QStringLiteral("Compression Rate:"), page, 248, 224);
  // Not in the form: the copy's way out other than closing the window (Esc as well).
  B_CancelCopy = place(new QPushButton(QStringLiteral("Cancel"), page), 264, 256, 75, 25);
  B_CancelCopy->setShortcut(QKeySequence(Qt::Key_Escape));
  B_CancelCopy->setToolTip(QStringLiteral("Stops the copy (Esc); no file is written"));
  B_CancelCopy->setAccessibleName(QStringLiteral("Cancel copy"));
  B_CancelCopy->setEnabled(false);

  // Drive box, folder list and file list, chained as the form chains them.
  DCB_Rec = place(new QComboBox(page), 432, 8, 513, 19);
  DCB_Rec->setAccessibleName(QStringLiteral("Drive"));
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    // A drive by its letter on Windows ("C:\\"), a mount point elsewhere.
    if (volume.isValid() && volume.isReady())
      DCB_Rec->addItem(QDir::toNativeSeparators(volume.rootPath()).toUpper(), volume.rootPath());
  }
  dirModel_ = new QFileSystemModel(this);
  dirModel_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  fileModel_ = new QFileSystemModel(this);
  // It outlives every window (the models' gatherer threads may still ask it while one goes).
  static FolderIcons icons;
  dirModel_->setIconProvider(&icons);
  fileModel_->setIconProvider(&icons);
  fileModel_->setFilter(QDir::Files);
  DLB_RFile = place(new QTreeView(page), 424, 32, 305, 457);
  DLB_RFile->setModel(dirModel_);
  for (int c = 1; c < dirModel_->columnCount(); ++c) DLB_RFile->hideColumn(c);
  DLB_RFile->setHeaderHidden(true);
  DLB_RFile->setAccessibleName(QStringLiteral("Target folder"));
  FLB_Files = place(new QListView(page), 744, 33, 209, 457);
  FLB_Files->setModel(fileModel_);
  FLB_Files->setAccessibleName(QStringLiteral("Files"));
  connect(DCB_Rec, &QComboBox::currentIndexChanged, this, [this](int index) {
    const QString root = DCB_Rec->itemData(index).toString();
    DLB_RFile->setRootIndex(dirModel_->setRootPath(root));
    showRecorderFolder(root);
  });
  // Whichever way a folder becomes current (mouse or keys), the file list follows it.
  connect(DLB_RFile->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& index) {
            if (!index.isValid()) return;
            const QString path = dirModel_->filePath(index);
            FLB_Files->setRootIndex(fileModel_->setRootPath(path));
            L_Folder->setText(QDir::toNativeSeparators(path));
            L_Folder->setToolTip(L_Folder->text());
          });
  // The folders load in the background: keep the target folder in view as its parents arrive.
  connect(dirModel_, &QFileSystemModel::directoryLoaded, this, [this] {
    DLB_RFile->scrollTo(DLB_RFile->currentIndex(), QAbstractItemView::PositionAtCenter);
  });
  // The folder the copies go to, by its path (the tree shows only its name).
  L_Folder = place(new QLabel(page), 424, 492, 529, 14);
  L_Folder->setAccessibleName(QStringLiteral("Target folder path"));
  connect(SG_Files, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
    bool canSelect = true;
    SG_FilesSelectCell(column, row, canSelect);
  });
  // The folder list starts at the folder the program was started in (or the user's Documents),
  // on its drive.
  showRecorderFolder(defaultTargetFolder());
}
