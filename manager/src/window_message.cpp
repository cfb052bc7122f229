/*
 * Passes a number from one process to another over a local socket named after a window class, sent
 * as decimal text. PostWindowMessage connects, writes and disconnects, waiting up to kWaitMs for
 * the connection and again for the write. TWindowMessageServer listens on that name and calls its
 * handler with each number it reads.
 */
#include "manager/window_message.h"

#include <QLocalSocket>

namespace vardex {

// Milliseconds allowed for connecting and, separately, for writing.
constexpr int kWaitMs = 2000;

bool PostWindowMessage(const QString& aWindowClass, int aMessage) {
  QLocalSocket socket;
  socket.connectToServer(aWindowClass);
  if (!socket.waitForConnected(kWaitMs)) return false;
  socket.write(QByteArray::number(aMessage));
  socket.flush();
  // True when flush already emptied the buffer or the rest is written within the limit.
  const bool written = socket.bytesToWrite() == 0 || socket.waitForBytesWritten(kWaitMs);
  socket.disconnectFromServer();
  return written;
}

TWindowMessageServer::TWindowMessageServer(std::function<void(int)> aHandler, QObject* aParent)
    : QObject(aParent), FHandler(std::move(aHandler)) {
  connect(&FServer, &QLocalServer::newConnection, this, [this] {
    while (QLocalSocket* c = FServer.nextPendingConnection()) {
      // Each accepted socket deletes itself once the sender disconnects.
      connect(c, &QLocalSocket::disconnected, c, &QObject::deleteLater);
      connect(c, &QLocalSocket::readyRead, this, [this, c] {
        bool ok = false;
        // Text that does not parse as an integer after trimming is dropped without calling the
        // handler.
        const int message = c->readAll().trimmed().toInt(&ok);
        if (ok) FHandler(message);
      });
    }
  });
}

// False when a live server already holds the name; a name left behind by a process that is gone is
// removed and listened on again.
bool TWindowMessageServer::Listen(const QString& aWindowClass) {
  if (FServer.listen(aWindowClass)) return true;
  // A live window answers a connection; a socket file without one is left over.
  QLocalSocket probe;
  probe.connectToServer(aWindowClass);
  if (probe.waitForConnected(kWaitMs)) return false;
  QLocalServer::removeServer(aWindowClass);
  return FServer.listen(aWindowClass);
}

}  // namespace vardex
