// The main window: owns every control, the wait state, the link and the receive thread. Its
// handlers are defined in the folder of the subsystem they belong to.
#pragma once

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/Prompts.h"
#include "display/ScanState.h"
#include "firmware/UploadState.h"
#include "link/Dispatcher.h"
#include "link/LinkClient.h"
#include "recorder/FileStream.h"
#include "recorder/RecorderState.h"
#include "slots/SlotState.h"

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
class DeviceWait;
class RxWindow;
class TDLG_Info;
class TReThread;

// The visible tabs as the code counts them with the two hidden pages hidden, in the form's order.
// Whether the Recorder is the shown page is asked of the page itself, so that showing all pages
// (--all-pages) changes nothing for the routing or the close query.
inline constexpr int kDownloadTab = 0;
inline constexpr int kDisplayTab = 1;
inline constexpr int kRecorderTab = 2;

class TFMain : public QMainWindow, public DispatchTarget {
  Q_OBJECT
 public:
  // tcpc: the connection settings the link copies (the form's TCPC component). The link starts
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
  QLabel* L_Folder = nullptr;  // the target folder's path (not in the form)

  // ---- Status line (not in the form) ----
  QLabel* L_Status = nullptr;
  // Shows whether the link is up, and whether it was lost.
  void showLinkStatus(bool up);
  // The link has not come up for a few seconds: say what the user can do.
  void noAnswerYet();
  // The outcome of the last operation (its first line).
  void showOutcome(const QString& text);
  QString deviceAddressText() const;

  // ---- Components without a place ----
  QTimer* Timer;   // 5-second response time-out
  QTimer* Timer1;  // 30-second keep-alive
  QTimer* Timer2;  // erase-wait ticker of an upload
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

  // ---- Shared wait state (window thread only) ----
  std::uint8_t Busy = 0;
  std::int32_t DeviceState = 0;
  QString StatusText;
  std::uint8_t ScanActive = 0;

  // ---- Link ----
  std::atomic<bool> LinkEnabled{false};
  std::atomic<bool> Closing{false};
  std::unique_ptr<LinkClient> linkClient;
  std::unique_ptr<TReThread> ReceiveThread;
  ::RxWindow* RxWindow = nullptr;

  // ---- Each page's operation state ----
  UploadState upload;
  ScanState scan;
  RecorderState recording;
  SlotState slotPage;

  // ---- Shell (app/) ----
  void FormCreate();
  void FormCloseQuery(bool& canClose);
  void FormDestroy();
  void MI_BeendenClick();
  void MI_InfoClick();
  void MI_OeffnenClick();
  void MI_SpeichernClick();
  void TimerTimer();
  // The tab index as the code reads it: visible tabs only.
  int tabIndex() const;
  // Shows the two pages the form carries hidden (the live view and the memory slots) as tabs.
  void showAllPages();
  void setTabIndex(int visibleIndex);
  // Waits through the one wait (DeviceWait) until cond() is false or the window closes.
  void pumpWhile(const std::function<bool()>& cond);
  void processPendingOnce();
  void restartTimer(QTimer* timer, int intervalMs);
  // The closing report of an operation (skipped while the window closes).
  void report(const QString& text);
  // Ends the running operation's wait as its time-out does, with text as its outcome.
  void endWaiting(const QString& text);
  // An operation is waiting for the device (bound to the connection it started on).
  bool operationRunning() const;
  // The outermost wait of an operation has ended.
  void operationEnded();
  // The outcome text of an operation whose connection was lost.
  static QString connectionLostText();
  // The connection an operation that starts now is bound to. After an operation's time-out the
  // stream is out of step (a late answer may still come): the connection is rebuilt first.
  std::uint64_t operationConnection();

  // ---- Link (link/) ----
  void SendCommand(const std::uint8_t* data, int length);
  void SendCommand(const std::vector<std::uint8_t>& bytes) {
    SendCommand(bytes.data(), static_cast<int>(bytes.size()));
  }
  void Timer1Timer();
  void TCPCConnected();
  void TCPCDisconnected();
  Q_INVOKABLE void showLinkState(bool up);
  void MI_WLANClick();
  void B_SyncClick();
  void Timer3Timer();
  // WM_RXDATA
  void RxWndProc(const std::uint8_t* data, std::size_t size);

  // ---- Firmware (firmware/) ----
  void RB_VozoreClick();
  void RB_LANClick();
  void B_StartClick();
  void Timer2Timer();

  // ---- Display copy (display/) ----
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
  void scanPayload(const std::uint8_t* data, std::size_t size) override;

  // ---- Recorder (recorder/) ----
  std::size_t HandleRecorderRecord(const std::uint8_t* record, std::size_t remaining);
  void B_ListClick();
  void SG_FilesSelectCell(int ACol, int ARow, bool& CanSelect);
  void B_FilesClick();
  // Shows path in the folder list and its files in the file list; copies go there.
  void showRecorderFolder(const QString& path);
  QString recorderFolder() const;
  // The rows of the recording list that are selected and name a recording, in order.
  QList<int> selectedRecordingRows() const;

  // ---- Memory slots (slots/) ----
  void ShowSlotRecord(const std::uint8_t* record, int row);
  void B_LadenClick();
  void B_SpeichernClick();
  void B_LoeschenClick();
  void SG_SpeicherSelectCell(int ACol, int ARow, bool& CanSelect);
  void SG_SpeicherExit();
  void CommitSlotCell();
  void saveMemoryFile();
  void openMemoryFile();

  // ---- Live view (liveview/) ----
  void B_MinusClick();
  void B_PLusClick();
  void B_AudioClick();
  // The PC's audio outputs by name, in the platform's order; tests put their own list here.
  std::function<QStringList()> audioOutputs;
  static QStringList audioOutputNames();

  // ---- DispatchTarget ----
  bool recorderTabShown() const override;
  bool scanActive() const override { return ScanActive == 1; }
  std::size_t recorderRecord(const std::uint8_t* record, std::size_t remaining) override {
    return HandleRecorderRecord(record, remaining);
  }
  void slotBlock(const std::uint8_t* data, std::size_t size) override;
  void identification(const std::uint8_t* record) override;
  void setDeviceState(std::int32_t state) override { DeviceState = state; }
  void clearBusy() override { Busy = 0; }
  void connectionLost() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildLayout();
  void buildDownloadPage();
  void buildDisplayPage();
  void buildLiveViewPage();
  void buildSlotPage();
  void buildRecorderPage();
  bool completeRecordingCopy();
  QString recordingFile(int row, bool decompress) const;
  bool copyRecording(int row, bool decompress);
  void copySeveralRecordings(const QList<int>& rows);
  bool exchangeSlot(DeviceWait& wait, const std::uint8_t* command, int length);
  void writeSlots(bool clear, const QString& failure);
  QString slotFailure(const QString& failure) const;
  void writeSlotBytes(int slot, std::size_t offset, const std::uint8_t* data, std::size_t n);
  void buildMenu();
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
  bool syncDeferred_ = false;
  // The connection whose stream an operation's time-out has left out of step.
  std::optional<std::uint64_t> outOfStep_;
  int linkUps_ = 0;  // connections shown as up so far
  void noteTimeout();
  QMetaObject::Connection focusWatch_;
  QTimer* noAnswerTimer_ = nullptr;
  bool linkShownUp_ = false;
};
