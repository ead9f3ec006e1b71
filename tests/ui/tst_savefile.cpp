// Saving files whole or not at all: a full disk or a file size limit must neither pass for
// success nor cost the older file, and the message gives the system's reason. The saving helper
// first, then the window's three saves (a recorder copy, the bitmap, a memory file).
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "UiHarness.h"
#include "device/StreamFile.h"
#include "window/Widgets.h"
#include "recorder/FileStream.h"

namespace {

// A small tmpfs needs a mount namespace of our own, and a process can only enter one while it
// has a single thread: so here, as the binary loads, before the application object or anything
// else starts one. Without root, or where the namespace is refused, the tests that need it skip.
const bool kPrivateMounts = [] {
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNS) != 0) return false;
  // Mounts made from here on must not reach the rest of the system.
  return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}();

constexpr qint64 kPage = 4096;

enum class Shortage { FileSizeLimit, FullDisk };

// A folder where, while tightened, no more than 4096 further bytes reach the disk: through the
// process's file size limit (EFBIG), or in a tmpfs filled up to its last page (ENOSPC).
class TightFolder {
 public:
  explicit TightFolder(Shortage shortage) : shortage_(shortage) {}
  ~TightFolder() {
    loosen();
    if (mounted_) ::umount2(QFile::encodeName(root_.path()).constData(), MNT_DETACH);
  }
  TightFolder(const TightFolder&) = delete;
  TightFolder& operator=(const TightFolder&) = delete;

  // Empty when the folder is ready; else why it cannot be had here.
  QString prepare() {
    if (!root_.isValid()) return QStringLiteral("no temporary folder");
    if (shortage_ == Shortage::FullDisk) {
      if (!kPrivateMounts) return QStringLiteral("no private mount namespace (needs root)");
      mounted_ = ::mount("tmpfs", QFile::encodeName(root_.path()).constData(), "tmpfs",
                         MS_NOSUID | MS_NODEV, "size=2m,mode=0700") == 0;
      if (!mounted_) return QStringLiteral("cannot mount a tmpfs: ") + std::strerror(errno);
    }
    return QDir(root_.path()).mkdir(QStringLiteral("out")) ? QString()
                                                           : QStringLiteral("cannot make a folder");
  }
  QString path(const QString& name) const { return root_.filePath(QStringLiteral("out/") + name); }
  // Everything in the folder, hidden files included.
  QStringList entries() const {
    return QDir(root_.filePath(QStringLiteral("out")))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  }
  // The system's own words for the shortage.
  QString reason() const {
    return QString::fromLocal8Bit(std::strerror(shortage_ == Shortage::FullDisk ? ENOSPC : EFBIG));
  }

  bool tighten() {
    if (shortage_ == Shortage::FullDisk) return fillUpToTheLastPage();
    // A write past the limit then fails with EFBIG instead of ending the process.
    ignoring_ = true;
    previousAction_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previousLimit_);
    rlimit limit = previousLimit_;
    limit.rlim_cur = kPage;
    limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    return limited_;
  }
  void loosen() {
    if (limited_) ::setrlimit(RLIMIT_FSIZE, &previousLimit_);
    if (ignoring_) std::signal(SIGXFSZ, previousAction_);
    limited_ = ignoring_ = false;
    if (shortage_ == Shortage::FullDisk) QFile::remove(root_.filePath(QStringLiteral("filler")));
  }

 private:
  bool fillUpToTheLastPage() {
    const QByteArray filler = QFile::encodeName(root_.filePath(QStringLiteral("filler")));
    const int fd = ::open(filler.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const char page[kPage] = {};
    qint64 size = 0;
    ssize_t n;
    while ((n = ::write(fd, page, sizeof page)) > 0) size += n;
    const bool full = n < 0 && errno == ENOSPC && size >= kPage;
    const bool onePageFree = full && ::ftruncate(fd, (size / kPage - 1) * kPage) == 0;
    ::close(fd);
    return onePageFree;
  }

  Shortage shortage_;
  QTemporaryDir root_;
  bool mounted_ = false;
  bool limited_ = false;
  bool ignoring_ = false;
  rlimit previousLimit_{};
  void (*previousAction_)(int) = SIG_DFL;
};

QByteArray pattern(qsizetype size, int seed) {
  QByteArray bytes(size, Qt::Uninitialized);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 13 + seed + (i >> 8));
  return bytes;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

void addShortageRows(const char* what) {
  QTest::addRow("%s, file size limit", what) << Shortage::FileSizeLimit;
  QTest::addRow("%s, full disk", what) << Shortage::FullDisk;
}

}  // namespace

Q_DECLARE_METATYPE(Shortage)

class TestSaveFile : public QObject {
  Q_OBJECT

 private slots:
  // Smaller and larger than Qt's 16 KiB write buffer, from the stream (in several chunks) and
  // from plain bytes, over an older file and where there was none.
  void failedSaveKeepsTheOlderFile_data() {
    QTest::addColumn<Shortage>("shortage");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("fromStream");
    QTest::addColumn<bool>("older");
    for (const Shortage s : {Shortage::FileSizeLimit, Shortage::FullDisk}) {
      const char* kind = s == Shortage::FullDisk ? "full disk" : "file size limit";
      QTest::addRow("stream of 11768 over an older file, %s", kind) << s << 11768 << true << true;
      QTest::addRow("stream of 40000 over an older file, %s", kind) << s << 40000 << true << true;
      QTest::addRow("bytes of 11768 over an older file, %s", kind) << s << 11768 << false << true;
      QTest::addRow("bytes of 40000, no older file, %s", kind) << s << 40000 << false << false;
    }
  }
  void failedSaveKeepsTheOlderFile() {
    QFETCH(Shortage, shortage);
    QFETCH(int, size);
    QFETCH(bool, fromStream);
    QFETCH(bool, older);
    TightFolder folder(shortage);
    const QString why = folder.prepare();
    if (!why.isEmpty()) QSKIP(qPrintable(why));
    const QString target = folder.path(QStringLiteral("File0.WAV"));
    const QByteArray olderBytes = pattern(11768, 1);
    if (older) QVERIFY(writeFile(target, olderBytes));
    const QByteArray bytes = pattern(size, 2);
    recorder::FileStream stream(4096);
    QVERIFY(stream.write(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                         static_cast<std::size_t>(bytes.size())));
    const auto save = [&](QString* error) {
      return fromStream ? saveStreamToFile(stream, target, error)
                        : saveBytesToFile(bytes, target, error);
    };

    QVERIFY(folder.tighten());
    QString error;
    const bool saved = save(&error);
    folder.loosen();
    QVERIFY(!saved);
    QCOMPARE(error, folder.reason());
    QCOMPARE(folder.entries(), older ? QStringList{"File0.WAV"} : QStringList{});
    if (older) QVERIFY(readAll(target) == olderBytes);

    // With room again the same save goes through.
    error.clear();
    QVERIFY2(save(&error), qPrintable(error));
    QCOMPARE(folder.entries(), QStringList{"File0.WAV"});
    QVERIFY(readAll(target) == bytes);
  }

  // The window's saves report the failure with the system's reason and keep the older file;
  // with room again they succeed.
  void recorderCopyReportsAFailedSave_data() {
    QTest::addColumn<Shortage>("shortage");
    addShortageRows("raw copy");
  }
  void recorderCopyReportsAFailedSave() {
    QFETCH(Shortage, shortage);
    TightFolder folder(shortage);
    const QString why = folder.prepare();
    if (!why.isEmpty()) QSKIP(qPrintable(why));
    const QByteArray data = pattern(3 * 4096, 3);
    sim::SimRecording recording;
    recording.name = {'r', 'a', 'w'};
    recording.data.assign(data.begin(), data.end());
    sim::SimConfig config;
    config.recordings = {recording};
    Harness h(config);
    QVERIFY(h.waitSynchronised());
    TFMain& f = *h.form;
    f.setTabIndex(kRecorderTab);
    const QString target = folder.path(QStringLiteral("File0.HEX"));
    f.showRecorderFolder(QFileInfo(target).path());
    f.B_ListClick();
    f.SG_Files->setCurrentCell(0, 0);
    f.CB_Deco->setChecked(false);
    const QByteArray olderBytes = pattern(11768, 4);
    QVERIFY(writeFile(target, olderBytes));
    h.prompts->log.clear();

    QVERIFY(folder.tighten());
    f.B_FilesClick();
    folder.loosen();
    QCOMPARE(h.prompts->infos(),
             QStringList{QStringLiteral("The file \"%1\" could not be written: %2")
                             .arg(QDir::toNativeSeparators(target), folder.reason())});
    QCOMPARE(folder.entries(), QStringList{"File0.HEX"});
    QVERIFY(readAll(target) == olderBytes);

    h.prompts->log.clear();
    f.B_FilesClick();
    QCOMPARE(h.prompts->infos(), QStringList{"File loaded successfully!"});
    QVERIFY(readAll(target) == data);
  }

  // File > Save into the folder while it has no room: the report names the reason, the older
  // file stays whole and nothing else is left; then the same save with room reports nothing.
  static void saveFailsThenWorks(Harness& h, TightFolder& folder, const QString& target,
                                 const QByteArray& olderBytes, const QString& message) {
    h.prompts->files = {target};
    QVERIFY(folder.tighten());
    h.form->MI_Speichern->trigger();
    folder.loosen();
    QCOMPARE(h.prompts->infos(), QStringList{message});
    QCOMPARE(folder.entries(), QStringList{QFileInfo(target).fileName()});
    QVERIFY(readAll(target) == olderBytes);

    h.prompts->log.clear();
    h.prompts->files = {target};
    h.form->MI_Speichern->trigger();
    QCOMPARE(h.prompts->infos(), QStringList{});
  }

  void bitmapSaveReportsAFailedSave_data() {
    QTest::addColumn<Shortage>("shortage");
    addShortageRows("bitmap");
  }
  void bitmapSaveReportsAFailedSave() {
    QFETCH(Shortage, shortage);
    TightFolder folder(shortage);
    const QString why = folder.prepare();
    if (!why.isEmpty()) QSKIP(qPrintable(why));
    Harness h({}, false);
    TFMain& f = *h.form;
    f.setTabIndex(1);
    QCOMPARE(f.PC_main->currentWidget(), f.TS_Dispcpy);
    const QString target = folder.path(QStringLiteral("copy.BMP"));
    const QByteArray olderBytes = pattern(11768, 5);
    QVERIFY(writeFile(target, olderBytes));

    saveFailsThenWorks(
        h, folder, target, olderBytes,
        QStringLiteral("The bitmap could not be saved to \"%1\": %2").arg(target, folder.reason()));
    if (QTest::currentTestFailed()) return;
    const QImage saved(target, "BMP");
    QCOMPARE(saved.size(), QSize(810, 490));
    QCOMPARE(saved.convertToFormat(f.I_Scan->bitmap().format()), f.I_Scan->bitmap());
  }

  void memoryFileSaveReportsAFailedSave_data() {
    QTest::addColumn<Shortage>("shortage");
    addShortageRows("memory file");
  }
  void memoryFileSaveReportsAFailedSave() {
    QFETCH(Shortage, shortage);
    TightFolder folder(shortage);
    const QString why = folder.prepare();
    if (!why.isEmpty()) QSKIP(qPrintable(why));
    Harness h({}, false);
    TFMain& f = *h.form;
    f.showAllPages();
    f.PC_main->setCurrentWidget(f.TS_Speicher);
    const QByteArray table = pattern(63 * 256, 6);
    f.slotPage.table.clear();
    QVERIFY(f.slotPage.table.write(reinterpret_cast<const std::uint8_t*>(table.constData()),
                                   static_cast<std::size_t>(table.size())));
    f.slotPage.source = SlotState::Source::Device;
    const QString target = folder.path(QStringLiteral("slots.Mem"));
    const QByteArray olderBytes = pattern(11768, 7);
    QVERIFY(writeFile(target, olderBytes));

    saveFailsThenWorks(h, folder, target, olderBytes,
                       QStringLiteral("The memory file \"%1\" could not be written: %2")
                           .arg(target, folder.reason()));
    if (QTest::currentTestFailed()) return;
    QVERIFY(readAll(target) == table);
  }
};

QTEST_MAIN(TestSaveFile)
#include "tst_savefile.moc"
