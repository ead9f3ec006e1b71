/*
 * Builds the main window around one device session, connects the controls to their handlers and
 * takes both down in a fixed order. Construction lays out the controls first, then creates the
 * session, connects its signals and opens it. Closing sets a shared flag, cancels the running
 * operation and disables the link; destruction repeats that step if no close came before, then
 * releases the session. The page shown in the tab widget steers the rest: it decides what File >
 * Open and File > Save do and whether the session is told that the recorder is showing.
 */
#include "window/Main_eng.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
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
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStorageInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeView>

#include "device/DeviceSession.h"
#include "window/Info.h"
#include "window/Widgets.h"

TFMain::TFMain(const LinkSettings& tcpc, std::unique_ptr<Prompts> prompts, QWidget* parent)
    : QMainWindow(parent),
      TCPC(tcpc),
      prompts_(prompts ? std::move(prompts) : std::make_unique<QtPrompts>()) {
  OD_App.defaultExt = QStringLiteral("*.ZQP");
  // Labels and patterns alternate between bars, two pairs here. Qt's own filter syntax is
  // different, so this text cannot go to QFileDialog as it stands.
  OD_App.filter = QStringLiteral("Vozore Software *.ZQP|*.ZQP|LAN Driver *.BIN|*.BIN");
  SD_Datei.defaultExt = QStringLiteral("*.BMP");
  SD_Datei.filter = QStringLiteral("Bitmap *.BMP|*.BMP|Speicherplatz-Datei *.Mem|*.Mem");
  // Must precede FormCreate, which connects to the session line edit and the tabs and paints into
  // I_Scan.
  buildLayout();
  FormCreate();
}

TFMain::~TFMain() {
  // The grid goes away with the window: no focus change may reach it meanwhile.
  disconnect(focusWatch_);
  // A window destroyed without a close event still has to cancel its operation and take the link
  // down; after an accepted close this has already happened.
  if (!Closing) {
    bool canClose = true;
    FormCloseQuery(canClose);
  }
  FormDestroy();
}

// The previous object is destroyed here, so a reference from prompts() must not be kept across
// this call. Null gets no default as it does in the constructor; pass a real object.
void TFMain::setPrompts(std::unique_ptr<Prompts> prompts) { prompts_ = std::move(prompts); }

void TFMain::buildTimers() {
  const auto timer = [this](int intervalMs, bool enabled) {
    auto* t = new QTimer(this);
    t->setInterval(intervalMs);
    if (enabled) t->start();
    return t;
  };
  // Created stopped. A QTimer repeats by default, so once started it fires every 100 ms until
  // something stops it.
  Timer3 = timer(100, false);
}

// Needs the timer and all the controls to exist, since the pointers are read at once. Call it
// once: a second call would make the handlers run twice per signal.
void TFMain::connectHandlers() {
  connect(Timer3, &QTimer::timeout, this, &TFMain::Timer3Timer);
  connect(MI_Oeffnen, &QAction::triggered, this, &TFMain::MI_OeffnenClick);
  connect(MI_Speichern, &QAction::triggered, this, &TFMain::MI_SpeichernClick);
  connect(MI_Beenden, &QAction::triggered, this, &TFMain::MI_BeendenClick);
  connect(MI_WLAN, &QAction::triggered, this, &TFMain::MI_WLANClick);
  connect(MI_Info, &QAction::triggered, this, &TFMain::MI_InfoClick);
  connect(B_Sync, &QPushButton::clicked, this, &TFMain::B_SyncClick);
  connect(B_Start, &QPushButton::clicked, this, &TFMain::B_StartClick);
  connect(RB_Vozore, &QRadioButton::clicked, this, &TFMain::RB_VozoreClick);
  connect(RB_LAN, &QRadioButton::clicked, this, &TFMain::RB_LANClick);
  // valueChanged also fires when code sets the value, whereas the radio buttons' clicked signal
  // stays silent on setChecked.
  connect(SE_X, &QSpinBox::valueChanged, this, &TFMain::SE_XChange);
  connect(SE_Y, &QSpinBox::valueChanged, this, &TFMain::SE_YChange);
  connect(SE_B, &QSpinBox::valueChanged, this, &TFMain::SE_BChange);
  connect(SE_H, &QSpinBox::valueChanged, this, &TFMain::SE_HChange);
  connect(RB_GVGA, &QRadioButton::clicked, this, &TFMain::RB_GVGAClick);
  connect(RB_GWVGA, &QRadioButton::clicked, this, &TFMain::RB_GWVGAClick);
  connect(RB_DVGA, &QRadioButton::clicked, this, &TFMain::RB_DVGAClick);
  connect(RB_DWVGA, &QRadioButton::clicked, this, &TFMain::RB_DWVGAClick);
  connect(S_Rahmen, &ShapeWidget::mouseReleased, this, &TFMain::S_RahmenMouseUp);
  connect(B_Dispcpy, &QPushButton::clicked, this, &TFMain::B_DispcpyClick);
  connect(B_Abort, &QPushButton::clicked, this, &TFMain::B_AbortClick);
  connect(B_Clip, &QPushButton::clicked, this, &TFMain::B_ClipClick);
  connect(B_List, &QPushButton::clicked, this, &TFMain::B_ListClick);
  connect(B_Laden, &QPushButton::clicked, this, &TFMain::B_LadenClick);
  connect(B_Speichern, &QPushButton::clicked, this, &TFMain::B_SpeichernClick);
  connect(B_Loeschen, &QPushButton::clicked, this, &TFMain::B_LoeschenClick);
  connect(B_Minus, &QPushButton::clicked, this, &TFMain::B_MinusClick);
  connect(B_PLus, &QPushButton::clicked, this, &TFMain::B_PLusClick);
  connect(B_Audio, &QPushButton::clicked, this, &TFMain::B_AudioClick);
  // The signal gives the row first, the handler takes the column first: row 3, column 1 becomes
  // SG_SpeicherSelectCell(1, 3, ...). The cell has already changed by then, so canSelect is not
  // read back.
  connect(SG_Speicher, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
    bool canSelect = true;
    SG_SpeicherSelectCell(column, row, canSelect);
  });
  // OnExit: the focus leaves the grid and its cell editor for another control.
  focusWatch_ =
      connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
        // A cell editor is a descendant of the grid, so moving between the two is no exit. A null
        // widget counts as outside, so losing focus to another application is one.
        const auto inGrid = [this](QWidget* w) {
          return w && (w == SG_Speicher || SG_Speicher->isAncestorOf(w));
        };
        if (inGrid(old) && !inGrid(now)) SG_SpeicherExit();
      });
  connect(B_Files, &QPushButton::clicked, this, &TFMain::B_FilesClick);
  connect(B_CancelCopy, &QPushButton::clicked, this, &TFMain::B_CancelCopyClick);
}

// ---- Lifecycle ---------------------------------------------------------------------------------

void TFMain::FormCreate() {
  Closing = false;
  session = std::make_unique<DeviceSession>(TCPC);
  connect(session.get(), &DeviceSession::linkChanged, this, &TFMain::showLinkState);
  connect(session.get(), &DeviceSession::identified, EWLANDevice, &QLineEdit::setText);
  connect(session.get(), &DeviceSession::identified, this, &TFMain::deviceIdentified);
  connect(session.get(), &DeviceSession::gripMoved, this,
          [this](int distance) { S_Grip->move(S_Grip->x() + distance, S_Grip->y()); });
  // Where the device's records go depends on the page shown.
  connect(PC_main, &QTabWidget::currentChanged, this,
          [this] { session->setRecorderShown(recorderTabShown()); });
  // currentChanged reports changes, not the starting page, so the first state is passed by hand.
  session->setRecorderShown(recorderTabShown());
  connect(PC_main, &QTabWidget::currentChanged, this, &TFMain::updateFileMenu);
  updateFileMenu();
  // Opened after the connections and the recorder state are in place, so that no early signal is
  // missed.
  session->open();
  QPainter painter(&I_Scan->bitmap());
  painter.fillRect(QRect(0, 0, I_Scan->width(), I_Scan->height()), CD_Rahmen);
}

void TFMain::FormCloseQuery(bool& canClose) {
  // Set before the cancel, so that a handler returning from its operation already sees that the
  // window is closing.
  Closing = true;
  // The running operation ends within a few tens of milliseconds; its handler then returns
  // without a report. The link goes down and stays down.
  if (session) {
    session->cancel();
    session->setLinkEnabled(false);
  }
  // Leaving the Recorder page fires currentChanged, which tells the session that the recorder is
  // no longer shown; the session must still exist here.
  if (recorderTabShown()) PC_main->setCurrentWidget(TS_Download);
  canClose = true;
}

void TFMain::FormDestroy() {
  // The flag makes a repeated call harmless, such as the destructor's after an explicit one.
  if (destroyed_) return;
  destroyed_ = true;
  session.reset();  // cancels what runs and joins the device thread
}

void TFMain::closeEvent(QCloseEvent* event) {
  // Closing by the window manager or File > Close goes unasked, except during an upload.
  if (uploadRunning_ && !Closing &&
      !prompts_->confirmation(this, QStringLiteral("A firmware upload is running. Closing now "
                                                   "interrupts it and can leave the device "
                                                   "without working software. Close anyway?"))) {
    event->ignore();
    return;
  }
  bool canClose = true;
  FormCloseQuery(canClose);
  if (canClose) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TFMain::MI_BeendenClick() {
  // close() goes through closeEvent, so during an upload a second question follows this one.
  if (prompts_->confirmation(this, QStringLiteral("Close application?"))) close();
}

void TFMain::MI_InfoClick() {
  if (!DLG_Info) DLG_Info = new TDLG_Info(this);
  prompts_->showModal(*DLG_Info);
}

void TFMain::MI_OeffnenClick() {
  // The active page decides what File > Open does.
  if (PC_main->currentWidget() == TS_Download) {
    // A cancelled dialog leaves the earlier choice in both the list and FirmwarePath.
    if (!prompts_->openFile(this, OD_App)) return;
    LB_Applikation->clear();
    LB_Applikation->addItem(QFileInfo(OD_App.fileName).fileName());
    FirmwarePath = OD_App.fileName;
  } else if (PC_main->currentWidget() == TS_Speicher) {
    openMemoryFile();
  }
}

void TFMain::MI_SpeichernClick() {
  // The active page decides what File > Save does.
  if (PC_main->currentWidget() == TS_Dispcpy) SaveDisplayBitmap();
  if (PC_main->currentWidget() == TS_Speicher) saveMemoryFile();
}

bool TFMain::recorderTabShown() const { return PC_main->currentWidget() == TS_Recorder; }

void TFMain::showAllPages() {
  PC_main->setTabVisible(PC_main->indexOf(TS_ZAQ74), true);
  PC_main->setTabVisible(PC_main->indexOf(TS_Speicher), true);
}

// Counts the visible tabs before the current one. With tabs 2 and 3 of five hidden and tab 4
// current, tabs 0 and 1 count and the result is 2.
int TFMain::tabIndex() const {
  const int current = PC_main->currentIndex();
  int visible = 0;
  for (int i = 0; i < current; ++i) {
    if (PC_main->isTabVisible(i)) ++visible;
  }
  return visible;
}

// The inverse of tabIndex: with tabs 2 and 3 hidden, 2 selects tab 4. A negative index or one past
// the last visible tab leaves the page as it is.
void TFMain::setTabIndex(int visibleIndex) {
  int visible = 0;
  for (int i = 0; i < PC_main->count(); ++i) {
    if (!PC_main->isTabVisible(i)) continue;
    if (visible == visibleIndex) {
      PC_main->setCurrentIndex(i);
      return;
    }
    ++visible;
  }
}
