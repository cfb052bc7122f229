/*
 * Implements the connection side of management messaging: each connection's own receive buffer,
 * fan-out sending and the receive loop. SendNetMessage hands the work to the socket's Execute. The
 * deferred Deliver then picks the targets, encodes the message once in the first target's
 * encoding, and sends the same bytes to each target that passes the role and exclusion filter.
 * ReceiveNetData feeds bytes into the connection's TNetSocketBuffer in bounded pieces and drains
 * complete messages after each piece.
 */
#include "management/net_connection.h"

#include <algorithm>
#include <stdexcept>

namespace vardex {
namespace {

// The piece taken into a buffer that is full of bytes that form no message.
constexpr size_t kMinReceivePiece = 4096;

// Null, excluded or disconnected connections never pass. A connection without a buffer has no Tag
// to check, so it passes any role filter.
bool PassesFilter(const TNetConnection* c, const TRoles& roles, const TNetConnection* mimo) {
  if (c == nullptr || c == mimo || !c->IsConnected()) return false;
  if (roles.empty() || c->NetBuffer() == nullptr) return true;
  return std::find(roles.begin(), roles.end(), c->NetBuffer()->Tag()) != roles.end();
}

}  // namespace

TNetConnection::~TNetConnection() = default;

std::vector<TNetConnection*> TNetConnection::ActiveConnections() {
  if (!IsConnected()) return {};
  return {this};
}

TNetSocketBuffer& TNetConnection::AttachNetBuffer(TTypKodovaniUD aTypKodovaniUD,
                                                  int32_t aMaxSizeBuffer) {
  // The old buffer is destroyed before the new one is made, so one connection never holds two
  // buffers at once.
  FNetBuffer.reset();
  FNetBuffer = std::make_unique<TNetSocketBuffer>(this, aTypKodovaniUD, aMaxSizeBuffer);
  return *FNetBuffer;
}

void TNetConnection::FreeNetBuffer() { FNetBuffer.reset(); }

TTypKodovaniUD TNetConnection::TypKodovaniUD() const {
  return FNetBuffer ? FNetBuffer->TypKodovaniUD() : TTypKodovaniUD::tkUnicode;
}

namespace {

void Deliver(TNetSocket* aSocket, int aMsgNo, const TNetArgs& aArgMsg, const TRoles& Roles,
             const TNetConnection* MimoSocket, TNetConnection* JenSocket) {
  std::vector<TNetConnection*> targets;
  if (JenSocket != nullptr) {
    targets.push_back(JenSocket);
  } else if (aSocket != nullptr) {
    targets = aSocket->ActiveConnections();
  }
  // The body is encoded only once, so every target gets the first target's encoding. That first
  // target is chosen before filtering and may itself be filtered out.
  const TTypKodovaniUD enc =
      targets.empty() ? TTypKodovaniUD::tkUnicode : targets.front()->TypKodovaniUD();
  std::string bytes;
  try {
    bytes = TNetMessage(aMsgNo, aArgMsg, enc).GetNetMessage(true);
  } catch (const std::length_error&) {
    return;  // a message beyond the 32-bit lengths cannot be framed; it is dropped like a failed
             // send
  }
  for (TNetConnection* c : targets) {
    if (!PassesFilter(c, Roles, MimoSocket)) continue;
    try {
      c->SendBytes(bytes);
    } catch (...) {
      // One broken connection must not keep the message from the others.
    }
  }
}

}  // namespace

void SendNetMessage(TNetSocket* aSocket, int aMsgNo, const TNetArgs& aArgMsg, const TRoles& Roles,
                    const TNetConnection* MimoSocket, TNetConnection* JenSocket) {
  // A send to JenSocket alone, with no aSocket, runs through JenSocket's own Execute. The lambda
  // captures by copy, so aArgMsg and Roles stay valid if the work runs later on another thread.
  TNetSocket* via = aSocket != nullptr ? aSocket : JenSocket;
  if (via == nullptr) return;
  via->Execute([=] { Deliver(aSocket, aMsgNo, aArgMsg, Roles, MimoSocket, JenSocket); });
}

void ReceiveNetData(TNetConnection& aConnection, std::string_view aBytes,
                    const std::function<void(TNetMessage&)>& aHandle) {
  // One message object is reused for every message of the call; each TakeNetMessage overwrites it.
  TNetMessage message;
  while (!aBytes.empty()) {
    TNetSocketBuffer* buffer = aConnection.NetBuffer();
    if (buffer == nullptr) return;
    const size_t limit = buffer->Limit();
    const size_t room = limit > buffer->Size() ? limit - buffer->Size() : 0;
    // The piece is at least 4096 bytes, or all that is left. Example: limit 1000 and 900 held
    // gives room 100, yet a 5000-byte burst goes in as 4096 bytes. A full buffer thus still
    // advances by dropping its oldest bytes instead of stalling. While the automatic limit is
    // unknown, room is huge and all bytes go in at once.
    const size_t piece = std::min(aBytes.size(), std::max(room, kMinReceivePiece));
    buffer->AddBufferData(aBytes.substr(0, piece));
    aBytes.remove_prefix(piece);
    while (buffer->TakeNetMessage(message)) {
      aHandle(message);
      // The handler may have freed the buffer, so the pointer is fetched again before the next
      // take.
      buffer = aConnection.NetBuffer();
      if (buffer == nullptr) return;
    }
  }
}

}  // namespace vardex
