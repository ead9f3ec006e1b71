// The main window: owns every control and the device session. A handler reads the controls,
// runs one device operation on the session, shows its progress and reports its outcome.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>

#include "device/DeviceOperation.h"
#include "link/LinkSettings.h"
#include "window/Prompts.h"
#include "window/SlotState.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QScrollBar;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class QTimer;
class QTreeView;
class ImageView;
class ShapeWidget;
class DeviceSession;
class RecordingCopyOperation;
class TDLG_Info;

// The visible tabs as the code counts them with the two hidden pages hidden, in the form's order.
// Whether the Recorder is the shown page is asked of the page itself, so that showing all pages
// (--all-pages) changes nothing for the routing or the close query.
inline constexpr int kDownloadTab = 0;
inline constexpr int kDisplayTab = 1;
inline constexpr int kRecorderTab = 2;

class TFMain : public QMainWindow {
  Q_OBJECT
 public:
  // tcpc: the connection settings the session copies (the form's TCPC component). It starts
  // connecting at once, so callers choose the address before the window exists.
  explicit TFMain(const LinkSettings& tcpc, std::unique_ptr<Prompts> prompts = nullptr,
                  QWidget* parent = nullptr);
  ~TFMain() override;

  // The form's client area as designed; the menu bar comes on top.
  static constexpr QSize kDesignedClientSize{1007, 586};
  QSize designedSize() const;

  Prompts& prompts() { return *prompts_; }
  void setPrompts(std::unique_ptr<Prompts> prompts);
  void setInfoDialog(TDLG_Info* dialog) { DLG_Info = dialog; }

  // ---- Top strip ----
  QFrame* Bevel1;
  QGroupBox* GroupBox2;
  QCheckBox* CB_WLAN;
  QLineEdit* EWLANDevice;
  QTabWidget* PC_main;
  QWidget* TS_Download;
  QWidget* TS_Dispcpy;
  QWidget* TS_ZAQ74;
  QWidget* TS_Speicher;
  QWidget* TS_Recorder;

  // ---- "Update Software" ----
  QLabel* Label2;
  QListWidget* LB_Applikation;
  QPushButton* B_Sync;
  QGroupBox* GB_Download;
  QLabel* L_Send;
  QLabel* L_Bytes;
  QPushButton* B_Start;
  QRadioButton* RB_Vozore;
  QRadioButton* RB_LAN;
  QProgressBar* PB_Sent;
  QGroupBox* GroupBox3;
  QCheckBox* CB_Boot;
  QCheckBox* CB_Konfiguration;

  // ---- "Display Copy" ----
  ImageView* I_Scan;
  QLabel* L_Spaltet;
  QLabel* L_Spalte;
  QPushButton* B_Dispcpy;
  QPushButton* B_Abort;
  QPushButton* B_Clip;
  QProgressBar* PB_Scan;
  QGroupBox* GroupBox1;
  QLabel* Label5;
  QLabel* Label6;
  QLabel* Label7;
  QLabel* Label8;
  QSpinBox* SE_X;
  QSpinBox* SE_Y;
  QSpinBox* SE_B;
  QSpinBox* SE_H;
  QRadioButton* RB_GVGA;
  QRadioButton* RB_GWVGA;
  QRadioButton* RB_DVGA;
  QRadioButton* RB_DWVGA;
  QLabel* Label9;
  ShapeWidget* S_Rahmen;

  // ---- "ZAQ35E" (hidden) ----
  ImageView* I_Display;
  QLabel* L_Sample;
  QLabel* L_Rate;
  QScrollBar* SB_Display;
  QPushButton* B_Minus;
  QLineEdit* E_Ebene;
  QPushButton* B_PLus;
  QCheckBox* CB_Mess;
  QPushButton* B_Capture;
  QPushButton* B_End;
  QPushButton* B_Audio;
  QComboBox* CB_Audio;
  QCheckBox* CB_AOK;
  ShapeWidget* S_Wheel;
  ShapeWidget* S_Grip;

  // ---- "Speicherplätze" (hidden) ----
  QTableWidget* SG_Speicher;
  QLabel* Label11;
  QListWidget* LB_Speicher;
  QLabel* Label10;
  QPushButton* B_Laden;
  QLabel* Label12;
  QLabel* L_SBytes;
  QPushButton* B_Speichern;
  QPushButton* B_Loeschen;

  // ---- "Recorder" ----
  QPushButton* B_List;
  QTableWidget* SG_Files;
  QPushButton* B_Files;
  QProgressBar* PB_Files;
  QCheckBox* CB_Deco;
  QLabel* L_Deco;
  QComboBox* DCB_Rec;
  QTreeView* DLB_RFile;
  QListView* FLB_Files;
  QLabel* L_Folder = nullptr;           // the target folder's path (not in the form)
  QPushButton* B_CancelCopy = nullptr;  // cancels the running copy, also Esc (not in the form)

  // ---- Status line (not in the form) ----
  QLabel* L_Status = nullptr;
  QLabel* L_Outcome = nullptr;  // the last operation's outcome
  // Shows whether the link is up, and whether it was lost.
  void showLinkStatus(bool up);
  // The device has identified itself on the current connection: it is there.
  void deviceIdentified();
  // The device has not identified itself for a few seconds: say what the user can do.
  void noAnswerYet();
  // The outcome of the last operation (its first line).
  void showOutcome(const QString& text);
  QString deviceAddressText() const;

  // ---- Components without a place ----
  QTimer* Timer3;  // synchronisation 100 ms after a connection
  LinkSettings TCPC;
  FileDialogState OD_App;
  FileDialogState SD_Datei;
  QColor CD_Rahmen = Qt::black;

  // ---- Menu ----
  QMenu* M_Datei;
  QAction* MI_Oeffnen;
  QAction* MI_Speichern;
  QAction* N1;
  QAction* MI_Beenden;
  QMenu* M_Interface;
  QAction* MI_WLAN;
  QMenu* M_Hilfe;
  QAction* MI_Info;

  // ---- The device: the connection, its thread and the operation running there ----
  std::unique_ptr<DeviceSession> session;
  bool Closing = false;

  // ---- What the pages keep between operations ----
  QString FirmwarePath;  // the file chosen with File > Open on "Update Software"
  SlotState slotPage;

  // ---- Shell ----
  void FormCreate();
  void FormCloseQuery(bool& canClose);
  void FormDestroy();
  void MI_BeendenClick();
  void MI_InfoClick();
  void MI_OeffnenClick();
  void MI_SpeichernClick();
  // The tab index as the code reads it: visible tabs only.
  int tabIndex() const;
  // Shows the two pages the form carries hidden (the live view and the memory slots) as tabs.
  void showAllPages();
  void setTabIndex(int visibleIndex);
  void processPendingOnce();
  // The closing report of an operation (skipped while the window closes).
  void report(const QString& text);
  // Runs the operation on the session and waits for its end in an event loop (the window stays
  // responsive; it never blocks). Its progress goes to onProgress, on this thread. A
  // synchronisation asked for meanwhile runs afterwards.
  Outcome runOperation(DeviceOperation& operation,
                       const std::function<void(const Progress&)>& onProgress = {});
  // An operation is running on the session.
  bool operationRunning() const;
  // The running operation's current wait ends now as its five-second time-out would.
  void timeOutNow();

  // ---- Link ----
  void showLinkState(bool up);
  void MI_WLANClick();
  void B_SyncClick();
  void Timer3Timer();
  // afterConnection: the program's own synchronisation after a connection.
  void synchronise(bool afterConnection);

  // ---- Firmware ----
  void RB_VozoreClick();
  void RB_LANClick();
  void B_StartClick();

  // ---- Display copy ----
  void SE_XChange();
  void SE_YChange();
  void SE_BChange();
  void SE_HChange();
  void RB_GVGAClick();
  void RB_GWVGAClick();
  void RB_DVGAClick();
  void RB_DWVGAClick();
  void S_RahmenMouseUp();
  void B_DispcpyClick();
  void B_AbortClick();
  void B_ClipClick();
  void SaveDisplayBitmap();
  void fillScanArea();

  // ---- Recorder ----
  void B_ListClick();
  void SG_FilesSelectCell(int ACol, int ARow, bool& CanSelect);
  void B_FilesClick();
  // Cancels the running copy; several copies stop with it.
  void B_CancelCopyClick();
  // Shows path in the folder list and its files in the file list; copies go there.
  void showRecorderFolder(const QString& path);
  QString recorderFolder() const;
  // The rows of the recording list that are selected and name a recording, in order.
  QList<int> selectedRecordingRows() const;

  // ---- Memory slots ----
  void ShowSlotRecord(const std::uint8_t* record, int row);
  void B_LadenClick();
  void B_SpeichernClick();
  void B_LoeschenClick();
  void SG_SpeicherSelectCell(int ACol, int ARow, bool& CanSelect);
  void SG_SpeicherExit();
  void CommitSlotCell();
  void saveMemoryFile();
  void openMemoryFile();

  // ---- Live view ----
  void B_MinusClick();
  void B_PLusClick();
  void B_AudioClick();
  // The PC's audio outputs by name, in the platform's order; tests put their own list here.
  std::function<QStringList()> audioOutputs;
  static QStringList audioOutputNames();

  // The Recorder page is the page shown (the device's records are routed by it).
  bool recorderTabShown() const;

 signals:
  // The status line shows an operation's outcome or step (its first line).
  void outcomeShown(const QString& text);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildLayout();
  void buildDownloadPage();
  void buildDisplayPage();
  void buildLiveViewPage();
  void buildSlotPage();
  void buildRecorderPage();
  QString recordingFile(int row, bool decompress) const;
  // drewImage: whether the recording was a screen recording, drawn into the display image; set
  // once its file header has said so, left as it is otherwise.
  Outcome copyRecording(int row, bool decompress, bool* drewImage = nullptr);
  void copySeveralRecordings(const QList<int>& rows);
  void writeSlots(bool clear);
  void showSlotBytes(const QString& text);
  void writeSlotBytes(int slot, std::size_t offset, const std::uint8_t* data, std::size_t n);
  void buildMenu();
  void updateFileMenu();
  void buildStatusLine();
  void buildTimers();
  void connectHandlers();

  std::unique_ptr<Prompts> prompts_;
  TDLG_Info* DLG_Info = nullptr;
  QFileSystemModel* dirModel_ = nullptr;
  QFileSystemModel* fileModel_ = nullptr;
  bool destroyed_ = false;
  // The synchronisation runs once at a time: a new connection restarts the running one, and one
  // asked for during another operation runs when that has ended.
  bool syncRunning_ = false;
  bool syncRestart_ = false;
  bool syncRestartAfterConnection_ = false;
  bool syncDeferred_ = false;
  // An upload runs: closing asks first, since one cut short can leave the device without
  // working software.
  bool uploadRunning_ = false;
  // The copy running on the Recorder page, and whether the user has cancelled copying.
  RecordingCopyOperation* runningCopy_ = nullptr;
  bool copyCancelled_ = false;
  QMetaObject::Connection focusWatch_;
  QTimer* noAnswerTimer_ = nullptr;
  bool linkShownUp_ = false;  // "Connected" was shown since the last "Connecting"
  bool deviceIdentified_ = false;
};
