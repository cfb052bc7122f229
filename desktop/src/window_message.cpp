#include "desktop/window_message.h"

#include <unistd.h>

#include <QDir>
#include <QLocalSocket>

namespace vardex {
namespace {

constexpr int kConnectWaitMs = 1000;
// A message is a few digits; a peer that sends more is not one of ours.
constexpr qint64 kMaxMessageBytes = 16;

}  // namespace

QString WindowMessageSocketPath(const QString& windowClass) {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!runtime.isEmpty()) return QDir(runtime).filePath(windowClass);
  return QDir(QDir::tempPath()).filePath(windowClass + "-" + QString::number(::getuid()));
}

bool WindowExists(const QString& windowClass) {
  return WindowSocketAlive(WindowMessageSocketPath(windowClass));
}

bool PostWindowMessage(const QString& windowClass, int message) {
  return PostWindowMessageTo(WindowMessageSocketPath(windowClass), message);
}

bool WindowSocketAlive(const QString& socketPath) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  return socket.waitForConnected(kConnectWaitMs);
}

bool PostWindowMessageTo(const QString& socketPath, int message) {
  QLocalSocket socket;
  socket.connectToServer(socketPath);
  if (!socket.waitForConnected(kConnectWaitMs)) return false;
  socket.write(QByteArray::number(message));
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectWaitMs);
  return true;
}

TWindowMessageServer::TWindowMessageServer(QObject* parent) : QObject(parent) {
  FServer.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&FServer, &QLocalServer::newConnection, this, &TWindowMessageServer::Accept);
}

bool TWindowMessageServer::Listen(const QString& windowClass) {
  // Qt makes a socket with access options in a temporary folder and renames it into place, over
  // any socket of that name, a live window's included: so the live window is asked for first.
  if (WindowExists(windowClass)) return false;
  const QString path = WindowMessageSocketPath(windowClass);
  QLocalServer::removeServer(path);
  return FServer.listen(path);
}

void TWindowMessageServer::Accept() {
  while (QLocalSocket* socket = FServer.nextPendingConnection()) {
    socket->setParent(this);
    socket->setReadBufferSize(kMaxMessageBytes);
    auto text = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, text] {
      text->append(socket->read(kMaxMessageBytes - text->size()));
      if (text->size() >= kMaxMessageBytes) socket->abort();
    });
    // The sender closes its end after the message: then the number is complete.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, text] {
      text->append(socket->readAll().left(kMaxMessageBytes - text->size()));
      bool ok = false;
      const int message = text->trimmed().toInt(&ok);
      socket->deleteLater();
      if (ok) emit Received(message);
    });
  }
}

}  // namespace vardex
