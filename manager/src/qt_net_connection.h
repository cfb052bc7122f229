// The manager's client socket as the message code sees it.
#pragma once

#include <QTcpSocket>

#include "management/net_connection.h"

namespace vardex {

// Wraps a QTcpSocket it does not own as a TNetConnection. IsConnected also requires an attached
// net buffer, and SendBytes throws std::runtime_error with the socket's error text when write does
// not accept every byte.
class TQtNetConnection : public TNetConnection {
 public:
  explicit TQtNetConnection(QTcpSocket& aSocket) : FSocket(aSocket) {}

  bool IsConnected() const override {
    return FSocket.state() == QAbstractSocket::ConnectedState && NetBuffer() != nullptr;
  }
  void SendBytes(std::string_view bytes) override {
    if (FSocket.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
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
