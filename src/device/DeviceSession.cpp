#include "device/DeviceSession.h"

#include <QEventLoop>
#include <QPointer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <utility>

#include "device/Announcement.h"
#include "device/DeviceChannel.h"
#include "device/DeviceLink.h"
#include "device/IdleTarget.h"
#include "link/Dispatcher.h"
#include "link/Identification.h"
#include "link/TsanAnnotate.h"
#include "link/Wire.h"
#include "recorder/RecorderRecord.h"

namespace {
// Runs f on the session's thread.
template <class F>
void announce(DeviceSession& session, F&& f) {
  Announcement::post(&session, std::forward<F>(f));
}

constexpr int kFreshConnectionMs = 3000;
constexpr int kOwedAnswerMs = 1000;         // how long an operation waits for an answer still owed
constexpr int kIdlePayloadsPerTurn = 1024;  // unasked payloads treated per turn of the event loop
// Commands go straight to the socket and answers are read straight from it: Qt's buffers would
// switch the socket's write notifier on and off per command (each switch wakes the thread's event
// loop) and ask for the pending size before every read, twice the system calls of an exchange.
// The link reads whole payloads into its own frame reader.
constexpr QIODevice::OpenMode kSocketMode = QIODevice::ReadWrite | QIODevice::Unbuffered;

}  // namespace

// Owns the socket on the device thread: connects and reconnects through that thread's event
// loop, and runs each operation there, blocking on the socket while it runs.
class DeviceWorker : public QObject {
  Q_OBJECT
 public:
  explicit DeviceWorker(DeviceSession& session) : session_(session), idle_(session) {}

  bool event(QEvent* event) override {
    return Announcement::handle(event) || QObject::event(event);
  }

 public slots:
  void open() {
    if (!socket_) {
      socket_ = new QTcpSocket(this);
      link_ = std::make_unique<DeviceLink>(*socket_);
      connect(socket_, &QTcpSocket::connected, this, &DeviceWorker::onConnected);
      connect(socket_, &QTcpSocket::disconnected, this, &DeviceWorker::onDisconnected);
      connect(socket_, &QTcpSocket::errorOccurred, this, &DeviceWorker::onError);
      connect(socket_, &QTcpSocket::readyRead, this, &DeviceWorker::onReadyRead);
      retry_ = new QTimer(this);
      retry_->setSingleShot(true);
      connect(retry_, &QTimer::timeout, this, &DeviceWorker::connectNow);
      connectTimeout_ = new QTimer(this);
      connectTimeout_->setSingleShot(true);
      connect(connectTimeout_, &QTimer::timeout, this, &DeviceWorker::giveUpConnect);
      keepAlive_ = new QTimer(this);
      connect(keepAlive_, &QTimer::timeout, this, &DeviceWorker::sendKeepAlive);
      keepAlive_->start(session_.settings_.keepAliveMs);
    }
    enabled_ = true;
    connectNow();
  }

  void setEnabled(bool enabled) {
    enabled_ = enabled;
    if (!socket_) return;
    if (enabled) {
      if (socket_->state() == QAbstractSocket::UnconnectedState) connectNow();
    } else {
      retry_->stop();
      connectTimeout_->stop();
      socket_->abort();
      noteDown();
    }
  }

  void runOperation(DeviceOperation* operation, bool recorderShown) {
    tsanAcquire(operation);  // its parameters, set on the caller's thread
    // A cancelled operation ends at once: nothing may keep a closing window waiting.
    if (!operation->cancelled()) awaitOwedAnswer();
    idle_.forgetIdentification();
    if (outOfStep_ && enabled_ && !session_.closing_.load() && !operation->cancelled())
      freshConnection();
    operating_ = true;
    if (!link_ || !link_->connected()) {
      operation->refuse({Outcome::Ending::LinkLost, connectionLostText()});
    } else {
      DeviceChannel channel(*link_, *operation, recorderShown);
      operation->execute(channel);
      const DeviceOperation::Owed owed = operation->owed();
      if (operation->outcome().ending == Outcome::Ending::TimedOut) {
        // A late answer may still come: unless the operation knows it is one answer at most,
        // the next operation starts on a new connection. A frame left half read may swallow
        // every answer: rebuild at once.
        if (owed == DeviceOperation::Owed::Unknown || link_->midFrame()) outOfStep_ = true;
        if (link_->midFrame() && enabled_) {
          socket_->abort();
          noteDown();
          retry_->start(0);
        }
      }
      // A cancelled operation leaves what the device had already been asked for on its way
      // (a recording's next record, a slot): taken by the next operation, it would pass for
      // that operation's first answer.
      if (operation->outcome().ending == Outcome::Ending::Cancelled &&
          owed == DeviceOperation::Owed::Unknown)
        outOfStep_ = true;
      if (owed == DeviceOperation::Owed::OneAnswer && !outOfStep_) answerOwed_ = true;
      if (owed == DeviceOperation::Owed::Identification && !outOfStep_) {
        answerOwed_ = true;
        idle_.expectIdentification();
      }
    }
    // A keep-alive tick that fell inside the operation is skipped, not sent after it.
    if (keepAlive_ && keepAlive_->isActive() && keepAlive_->remainingTime() == 0)
      skipKeepAlive_ = true;
    if (link_) link_->settle();  // the event loop watches the socket again
    operating_ = false;
    if (link_ && !link_->connected() && !retry_->isActive()) {
      // The connection went while the operation waited on it: announced before the end, so
      // that whoever hears of the end sees the link as it is.
      if (socket_->state() != QAbstractSocket::ConnectingState &&
          socket_->state() != QAbstractSocket::HostLookupState)
        socket_->abort();
      noteDown();
      scheduleRetry();
    }
    session_.running_.store(false);
    // Announced on the operation's own thread: whoever hears of the end may delete the
    // operation at once, so posting the announcement is the last this thread does with it.
    operation->announceEnd();
    {
      const std::lock_guard<std::mutex> lock(session_.endMutex_);
      ++session_.ended_;
    }
    session_.endSignal_.notify_all();
    // What arrived behind the operation's last answer is treated as between operations. What is
    // still on the socket wakes the event loop; a read here would mostly find nothing.
    treatBuffered();
  }

  void shutdown() {
    enabled_ = false;
    if (!socket_) return;
    retry_->stop();
    connectTimeout_->stop();
    keepAlive_->stop();
    socket_->abort();
    noteDown();
  }

 private:
  void connectNow() {
    if (!enabled_ || session_.closing_.load() || operating_) return;
    if (socket_->state() != QAbstractSocket::UnconnectedState) return;
    link_->reset();
    const LinkSettings& s = session_.settings_;
    socket_->connectToHost(QString::fromStdString(s.host), s.port, kSocketMode);
    connectTimeout_->start(s.connectTimeoutMs);
  }

  void giveUpConnect() {
    if (socket_->state() == QAbstractSocket::ConnectedState) return;
    socket_->abort();
    scheduleRetry();
  }

  void scheduleRetry() {
    if (enabled_ && !session_.closing_.load() && !operating_)
      retry_->start(session_.settings_.retryMs);
  }

  void onConnected() {
    connectTimeout_->stop();
    answerOwed_ = false;
    idle_.forgetIdentification();
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, session_.settings_.useNagle ? 0 : 1);
    outOfStep_ = false;
    session_.connection_.fetch_add(1);
    session_.connected_.store(true);
    announce(session_, [&s = session_] { emit s.linkChanged(true); });
  }

  void noteDown() {
    if (session_.connected_.exchange(false))
      announce(session_, [&s = session_] { emit s.linkChanged(false); });
  }

  void onDisconnected() {
    noteDown();
    if (!operating_) scheduleRetry();
  }

  void onError(QAbstractSocket::SocketError) {
    if (socket_->state() == QAbstractSocket::ConnectedState) return;
    connectTimeout_->stop();
    noteDown();
    if (!operating_ && !retry_->isActive()) scheduleRetry();
  }

  void onReadyRead() {
    if (operating_ || !link_ || !link_->connected()) return;
    std::vector<std::uint8_t> payload;
    DeviceLink::Read read = DeviceLink::Read::Nothing;
    // A bounded share per turn: a flood of unasked records must not keep the thread from an
    // operation waiting to start (the socket stays readable, so the rest comes next turn).
    for (int taken = 0; taken < kIdlePayloadsPerTurn; ++taken) {
      read = link_->arrived(payload);
      if (read != DeviceLink::Read::Payload) break;
      treatIdle(payload);
    }
    // An unbuffered socket learns of the device's close only from the read that finds it, and
    // then says neither disconnected() nor an error in the unconnected state.
    if (read == DeviceLink::Read::Lost) {
      socket_->abort();
      noteDown();
      if (!retry_->isActive()) scheduleRetry();
    }
  }

  void treatBuffered() {
    if (!link_ || !link_->connected()) return;
    // At most one read's worth: the link reads a bounded chunk at a time.
    std::vector<std::uint8_t> payload;
    while (link_->buffered(payload) == DeviceLink::Read::Payload) treatIdle(payload);
  }

  // A payload between operations: whatever it is, the answer owed has come.
  void treatIdle(const std::vector<std::uint8_t>& payload) {
    answerOwed_ = false;
    dispatchPayload(payload.data(), payload.size(), idle_);
  }

  void sendKeepAlive() {
    if (std::exchange(skipKeepAlive_, false) || operating_ || !link_->connected()) return;
    const std::uint8_t probe = wire::kCmdProbe;
    // A failure shows as the lost connection.
    answerOwed_ = link_->send(&probe, 1);
  }

  // An answer still owed (the keep-alive's, a synchronisation's) must not be taken for the
  // answer to an operation's first command.
  void awaitOwedAnswer() {
    if (!answerOwed_ || !link_ || !link_->connected()) return;
    answerOwed_ = false;
    std::vector<std::uint8_t> payload;
    if (link_->next(payload, QDeadlineTimer(kOwedAnswerMs), session_.closing_) ==
        DeviceLink::Read::Payload) {
      treatIdle(payload);
    }
  }

  // The stream of the last connection is out of step: nothing of it may reach this operation.
  void freshConnection() {
    outOfStep_ = false;
    retry_->stop();
    connectTimeout_->stop();
    socket_->abort();
    noteDown();
    link_->reset();
    const LinkSettings& s = session_.settings_;
    socket_->connectToHost(QString::fromStdString(s.host), s.port, kSocketMode);
    if (!socket_->waitForConnected(kFreshConnectionMs)) {
      socket_->abort();
      scheduleRetry();
    }
  }

  DeviceSession& session_;
  IdleTarget idle_;
  QTcpSocket* socket_ = nullptr;
  std::unique_ptr<DeviceLink> link_;
  QTimer* retry_ = nullptr;
  QTimer* connectTimeout_ = nullptr;
  QTimer* keepAlive_ = nullptr;
  bool enabled_ = false;
  bool operating_ = false;
  bool outOfStep_ = false;
  // A command went out whose answer has not come (a keep-alive, a synchronisation's).
  bool answerOwed_ = false;
  bool skipKeepAlive_ = false;  // the last tick fell inside an operation
};

void DeviceSession::StopThread::operator()(QThread* thread) const {
  thread->quit();
  thread->wait();
  delete thread;
}

void DeviceSession::DeleteWorker::operator()(DeviceWorker* worker) const {
  // On a running thread of its own the deletion waits there; the thread's end carries it out
  // at the latest.
  if (worker->thread() == QThread::currentThread()) {
    delete worker;
  } else {
    worker->deleteLater();
  }
}

DeviceSession::DeviceSession(const LinkSettings& settings, Placement placement, QObject* parent)
    : QObject(parent), settings_(settings), worker_(new DeviceWorker(*this)) {
  if (placement == Placement::CallerThread) return;
  thread_.reset(new QThread);
  thread_->setObjectName(QStringLiteral("device"));
  worker_->moveToThread(thread_.get());
  thread_->start();
}

// The members end the worker and then its thread.
DeviceSession::~DeviceSession() {
  closing_.store(true);
  if (current_) current_->cancel();
  // Waits for the running operation to see its cancel, then closes the socket there.
  std::promise<void> shut;
  Announcement::post(worker_.get(), [this, &shut] {
    worker_->shutdown();
    shut.set_value();
  });
  shut.get_future().wait();
}

bool DeviceSession::event(QEvent* event) {
  return Announcement::handle(event) || QObject::event(event);
}

void DeviceSession::open() {
  Announcement::post(worker_.get(), [this] { worker_->open(); });
}

void DeviceSession::setLinkEnabled(bool enabled) {
  // The running operation ends first, as on a lost link: the device thread is busy with it.
  if (!enabled && current_) current_->loseLink();
  Announcement::post(worker_.get(), [this, enabled] { worker_->setEnabled(enabled); });
}

bool DeviceSession::start(DeviceOperation& operation) {
  if (running_.exchange(true)) return false;
  current_ = &operation;
  ++started_;
  QPointer<DeviceSession> self(this);
  // Forgotten as finished() is emitted (on this thread): the operation may be gone right after,
  // and a cancel or the session's end must not reach it then.
  connect(
      &operation, &DeviceOperation::finished, this,
      [this, self, &operation] {
        if (!self) return;
        if (current_ == &operation) current_ = nullptr;
        emit operationEnded();
      },
      Qt::SingleShotConnection);
  const bool recorder = recorderShown_.load();
  tsanRelease(&operation);
  // The operation's parameters were set on this thread: the announcement carries them over.
  Announcement::post(worker_.get(),
                     [this, &operation, recorder] { worker_->runOperation(&operation, recorder); });
  return true;
}

void DeviceSession::cancel() {
  if (current_) current_->cancel();
}

void DeviceSession::timeOutNow() {
  if (current_) current_->timeOutNow();
}

namespace {
Outcome anotherRunning() {
  return {Outcome::Ending::Failed, QStringLiteral("Another operation is running.")};
}
}  // namespace

Outcome DeviceSession::run(DeviceOperation& operation) {
  if (!thread_) {
    // On the caller's thread start() runs the operation to its end.
    if (!start(operation)) return anotherRunning();
    return operation.outcome();
  }
  // An event loop that is quit, though quitting wakes this thread once more: a bare loop of
  // processEvents(WaitForMoreEvents) in its place, started from a timer's slot while Qt's Unix
  // event dispatcher runs processEvents with a time limit (as QTest::qWait does), never hears the
  // posted end and sleeps for good.
  QEventLoop loop;
  bool ended = false;
  const auto done = connect(&operation, &DeviceOperation::finished, &loop, [&] {
    ended = true;
    loop.quit();
  });
  if (!start(operation)) {
    disconnect(done);
    return anotherRunning();
  }
  const std::uint64_t number = started_;
  if (!ended) loop.exec();
  // The loop also ends when the application quits (on the last window's close), which quits every
  // loop of this thread and lets no new one run: the operation is then still under way on the
  // device thread, and its caller must not go on (and destroy it) before it has ended.
  if (!ended) {
    operation.cancel();
    awaitEnd(operation, number);
  }
  disconnect(done);
  return operation.outcome();
}

void DeviceSession::awaitEnd(DeviceOperation& operation, std::uint64_t number) {
  {
    std::unique_lock<std::mutex> lock(endMutex_);
    endSignal_.wait(lock, [&] { return ended_ >= number; });
  }
  // Its progress and its end, posted to it before the device thread let go of it.
  QCoreApplication::sendPostedEvents(&operation, Announcement::kind());
}

#include "DeviceSession.moc"
