// In-process management connections for the tests: they record what is sent to them.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "management/net_connection.h"

namespace vardex::testing {

class FakeConnection : public TNetConnection {
 public:
  explicit FakeConnection(std::string address = "127.0.0.1") : address_(std::move(address)) {}
  bool IsConnected() const override { return connected; }
  void SendBytes(std::string_view bytes) override {
    if (failSends) throw std::runtime_error("connection reset");
    sent += bytes;
  }
  std::string RemoteAddress() const override { return address_; }

  // What was sent, one entry per message: the number and the items as text, joined by "|".
  std::vector<std::string> SentMessages() const {
    std::vector<std::string> out;
    TNetSocketBuffer buffer(nullptr, TTypKodovaniUD::tkUTF8, TNetSocketBuffer::kAutoMaxSize);
    buffer.AddBufferData(sent);
    TNetMessage m;
    while (buffer.TakeNetMessage(m)) {
      std::string line = std::to_string(m.MsgNo());
      for (int i = 1; i <= m.ItemCount(); ++i) line += "|" + m.ReadItem(i).AsString();
      out.push_back(line);
    }
    return out;
  }

  bool connected = true;
  bool failSends = false;
  std::string sent;

 private:
  std::string address_;
};

class FakeServer : public TNetSocket {
 public:
  std::vector<TNetConnection*> ActiveConnections() override { return connections; }
  std::vector<TNetConnection*> connections;
};

}  // namespace vardex::testing
