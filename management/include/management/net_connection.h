// Management connections as the message code sees them, and the operations that send messages
// to them and cut received bytes into messages. The socket layer lives elsewhere: it implements
// these interfaces. Receiving runs on the one thread that delivers the socket's events; sending
// may also come from other threads (terminal records announce their changes from session
// threads): SendNetMessage does its work through the socket's Execute, which a socket whose events
// run on one thread implements by running the work there.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "management/net_message.h"
#include "management/net_socket_buffer.h"

namespace vardex {

class TNetConnection;

// Where a message is sent through: a listening socket (its active connections, in order) or a
// client connection (itself, while it is open).
class TNetSocket {
 public:
  virtual ~TNetSocket() = default;
  virtual std::vector<TNetConnection*> ActiveConnections() = 0;
  // Runs work where the socket's connections may be used: on the thread of its events, at once
  // when called there. The default runs it at once.
  virtual void Execute(std::function<void()> work) { work(); }
};

// One open management connection with its receive buffer as data object.
class TNetConnection : public TNetSocket {
 public:
  ~TNetConnection() override;

  virtual bool IsConnected() const = 0;
  // Hands bytes to the socket for sending; throws on failure.
  virtual void SendBytes(std::string_view bytes) = 0;
  // The peer's address as dotted text ("127.0.0.1").
  virtual std::string RemoteAddress() const = 0;

  std::vector<TNetConnection*> ActiveConnections() override;

  // Frees the old buffer, if any, and attaches a new one.
  TNetSocketBuffer& AttachNetBuffer(TTypKodovaniUD aTypKodovaniUD, int32_t aMaxSizeBuffer);
  void FreeNetBuffer();
  TNetSocketBuffer* NetBuffer() const { return FNetBuffer.get(); }
  // The buffer's encoding; a connection without buffer counts as UTF-16.
  TTypKodovaniUD TypKodovaniUD() const;

 private:
  std::unique_ptr<TNetSocketBuffer> FNetBuffer;
};

using TRoles = std::vector<int32_t>;

// Builds message aMsgNo from aArgMsg and sends it, framed, to JenSocket alone when given, otherwise
// to every connection of aSocket. A connection receives it only when it is connected, is not
// MimoSocket and, when Roles is not empty and it has a buffer, its buffer's Tag is in Roles. The
// encoding is that of the first addressed connection (UTF-16 when there is none). A failure on one
// connection is swallowed; the others still receive the message. The work runs through
// aSocket->Execute; JenSocket is meant for answers given on the socket's own thread.
void SendNetMessage(TNetSocket* aSocket, int aMsgNo, const TNetArgs& aArgMsg,
                    const TRoles& Roles = {}, const TNetConnection* MimoSocket = nullptr,
                    TNetConnection* JenSocket = nullptr);

// Passes received bytes through the connection's buffer and hands every complete message to
// aHandle, in order of arrival. The bytes enter the buffer in pieces no larger than the room left
// below its limit, and the complete messages are taken after each piece, so that a burst longer
// than the limit loses none of the messages it carries while garbage still costs at most the limit.
// aHandle may free the connection's buffer (the rest is then dropped) but must not destroy the
// connection. Does nothing when the connection has no buffer.
void ReceiveNetData(TNetConnection& aConnection, std::string_view aBytes,
                    const std::function<void(TNetMessage&)>& aHandle);

}  // namespace vardex
