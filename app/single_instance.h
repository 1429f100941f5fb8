// One window per settings file: a later start with a program file hands the file to
// the Kestrune already running and ends, as a double-click on a downloaded file
// expects.
//
// The running window listens on a local socket in the user's runtime folder
// ($XDG_RUNTIME_DIR), named after its settings file, so that a Kestrune started with
// --settings FILE is an instance of its own. A later start connects, sends
// "OPEN <path>" and a NUL, and waits for "OK" and a line end. A later start without a
// file sends "RAISE" instead: the running window comes forward and that start ends. Every wait is
// bounded; a socket file left by a Kestrune that ended is replaced by the next one to start, and
// whoever decides who listens holds a lock file beside the socket meanwhile, so two starts at the
// same moment do not both listen.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocalSocket;

namespace app {

// The socket for `settingsPath` in `runtimeFolder`; empty when there is no runtime folder.
QString InstanceSocketPath(const QString& runtimeFolder, const std::string& settingsPath);

// Taken while a start finds out whether another Kestrune listens and, if none does,
// starts listening itself. A lock whose owner died is taken over.
class InstanceLock {
 public:
  explicit InstanceLock(const QString& socketPath);
  // False when another start held it for `timeoutMs`: go on without it.
  bool acquire(int timeoutMs);

 private:
  QLockFile lock_;
};

enum class THandOver {
  Taken,       // the running Kestrune has the file: this start is done
  NoInstance,  // nobody listens (or a socket file outlived its Kestrune)
  NoAnswer,    // someone listens but did not take the file in time
};

// Hands `file` (a path, the file system's bytes) to the Kestrune listening at
// `socketPath`, waiting at most `timeoutMs` in all.
THandOver HandOverFile(const QString& socketPath, const std::string& file, int timeoutMs);

// Asks the Kestrune listening at `socketPath` to bring its window forward, waiting at
// most `timeoutMs` in all. Taken means that window is the user's: this start is done.
THandOver AskToRaise(const QString& socketPath, int timeoutMs);

// The running Kestrune's side: listens, takes each "OPEN" and passes the path on.
class InstanceServer : public QObject {
 public:
  using Receiver = std::function<void(const std::string& path)>;
  using Raiser = std::function<void()>;

  explicit InstanceServer(QObject* parent = nullptr);

  // Listens at `socketPath`. A socket file that nobody answers on is replaced. False
  // when another Kestrune answers there, or the socket cannot be made.
  bool listen(const QString& socketPath);
  bool isListening() const { return server_.isListening(); }

  // Files taken so far and from now on go to `receiver`, each from the event loop, never
  // from inside the socket's own handler (the receiver may show modal boxes).
  void setReceiver(Receiver receiver);
  // Likewise for the requests to bring the window forward; those taken before there
  // was a raiser count as one.
  void setRaiser(Raiser raiser);

 private:
  void accept(QLocalSocket* socket);
  void readRequest(QLocalSocket* socket);
  void deliver(const std::string& path);
  void deliverRaise();

  QLocalServer server_;
  Receiver receiver_;
  Raiser raiser_;
  std::vector<std::string> waiting_;  // taken before there was a receiver
  bool raiseWaiting_ = false;         // taken before there was a raiser
};

}  // namespace app
