#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace app {
namespace {

constexpr char kOpen[] = "OPEN ";
constexpr char kRaise[] = "RAISE";
constexpr char kTaken[] = "OK\n";
// A path is at most PATH_MAX (4096) bytes; a request far longer is no request.
constexpr qsizetype kMaxRequestBytes = qsizetype{16} * 1024;
// A client that connects and says nothing is dropped after this long.
constexpr int kRequestMs = 5000;
// Whether a socket file has someone behind it is known at once on a local socket.
constexpr int kProbeMs = 1000;

}  // namespace

QString InstanceSocketPath(const QString& runtimeFolder, const std::string& settingsPath) {
  if (runtimeFolder.isEmpty()) {
    return {};
  }
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray::fromStdString(settingsPath), QCryptographicHash::Sha256)
          .toHex()
          .left(16);
  return QDir(runtimeFolder)
      .filePath(QStringLiteral("kestrune-%1.socket").arg(QLatin1String(digest)));
}

InstanceLock::InstanceLock(const QString& socketPath)
    : lock_(socketPath + QStringLiteral(".lock")) {}

bool InstanceLock::acquire(int timeoutMs) {
  return lock_.tryLock(timeoutMs);
}

namespace {

// Sends one request (its NUL added here) and waits for the running Kestrune's "OK".
THandOver Ask(const QString& socketPath, QByteArray request, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(
          static_cast<int>(std::min<qint64>(kProbeMs, deadline.remainingTime())))) {
    return THandOver::NoInstance;
  }
  request += '\0';
  socket.write(request);
  if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
    return THandOver::NoAnswer;
  }
  QByteArray reply;
  while (!reply.contains('\n')) {
    const bool more = socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    reply += socket.readAll();
    if (!more || deadline.hasExpired()) {
      break;
    }
  }
  return reply == kTaken ? THandOver::Taken : THandOver::NoAnswer;
}

}  // namespace

THandOver HandOverFile(const QString& socketPath, const std::string& file, int timeoutMs) {
  return Ask(socketPath, QByteArray(kOpen) + QByteArray::fromStdString(file), timeoutMs);
}

THandOver AskToRaise(const QString& socketPath, int timeoutMs) {
  return Ask(socketPath, QByteArray(kRaise), timeoutMs);
}

InstanceServer::InstanceServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
      accept(socket);
    }
  });
}

bool InstanceServer::listen(const QString& socketPath) {
  // No socket options: with them Qt makes the socket elsewhere and renames it over the
  // path, which would take the socket of a running Kestrune. The runtime folder is the
  // user's alone (0700), and so is what is in it.
  if (server_.listen(socketPath)) {
    return true;
  }
  if (server_.serverError() != QAbstractSocket::AddressInUseError) {
    return false;
  }
  QLocalSocket probe;
  probe.connectToServer(socketPath);
  if (probe.waitForConnected(kProbeMs)) {
    probe.abort();
    return false;  // a running Kestrune has it
  }
  // Left by a Kestrune that did not end in order: nobody is behind it.
  QLocalServer::removeServer(socketPath);
  return server_.listen(socketPath);
}

void InstanceServer::setReceiver(Receiver receiver) {
  receiver_ = std::move(receiver);
  for (const std::string& path : std::exchange(waiting_, {})) {
    deliver(path);
  }
}

void InstanceServer::accept(QLocalSocket* socket) {
  socket->setParent(this);
  connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
  QTimer::singleShot(kRequestMs, socket, [socket] { socket->abort(); });
}

void InstanceServer::readRequest(QLocalSocket* socket) {
  const QByteArray seen = socket->peek(socket->bytesAvailable());
  const qsizetype end = seen.indexOf('\0');
  if (end < 0) {
    if (seen.size() > kMaxRequestBytes) {
      socket->abort();
    }
    return;  // the rest is on its way
  }
  const QByteArray request = socket->read(end + 1).chopped(1);
  const bool raise = request == kRaise;
  if (!raise && (!request.startsWith(kOpen) || request.size() == qsizetype(sizeof kOpen) - 1)) {
    socket->abort();
    return;
  }
  socket->write(kTaken);
  socket->flush();
  socket->disconnectFromServer();
  if (raise) {
    deliverRaise();
  } else {
    deliver(request.mid(qsizetype(sizeof kOpen) - 1).toStdString());
  }
}

void InstanceServer::setRaiser(Raiser raiser) {
  raiser_ = std::move(raiser);
  if (std::exchange(raiseWaiting_, false)) {
    deliverRaise();
  }
}

void InstanceServer::deliverRaise() {
  if (!raiser_) {
    raiseWaiting_ = true;
    return;
  }
  QTimer::singleShot(0, this, [raiser = raiser_] { raiser(); });
}

void InstanceServer::deliver(const std::string& path) {
  if (!receiver_) {
    waiting_.push_back(path);
    return;
  }
  QTimer::singleShot(0, this, [receiver = receiver_, path] { receiver(path); });
}

}  // namespace app
