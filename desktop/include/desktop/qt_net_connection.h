// A management connection over a Qt socket, for the message code of the management room.
#pragma once

#include <QHostAddress>
#include <QTcpSocket>
#include <stdexcept>

#include "management/net_connection.h"

namespace vardex {

class TQtNetConnection : public TNetConnection {
 public:
  explicit TQtNetConnection(QTcpSocket& socket) : FSocket(socket) {}

  // Connected once the socket is and the receive buffer is attached.
  bool IsConnected() const override {
    return FSocket.state() == QAbstractSocket::ConnectedState && NetBuffer() != nullptr;
  }
  // Qt queues the bytes and writes them from the event loop: sending never waits.
  void SendBytes(std::string_view bytes) override {
    const auto size = static_cast<qint64>(bytes.size());
    if (FSocket.write(bytes.data(), size) != size) {
      throw std::runtime_error(FSocket.errorString().toStdString());
    }
  }
  std::string RemoteAddress() const override {
    return FSocket.peerAddress().toString().toStdString();
  }

 private:
  QTcpSocket& FSocket;
};

}  // namespace vardex
