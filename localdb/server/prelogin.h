// Pre-login: the first message of a connection. The client names its version and whether it wants
// encryption; this server offers none, so a client that demands it is refused.
#pragma once

#include <cstdint>
#include <vector>

namespace localdb::tds {

enum class Encryption : uint8_t { Off = 0, On = 1, NotSupported = 2, Required = 3 };

struct PreLoginRequest {
  Encryption encryption = Encryption::Off;
  bool demandsEncryption() const {
    return encryption == Encryption::On || encryption == Encryption::Required;
  }
};

// Throws ProtocolError on a malformed option list.
PreLoginRequest parsePreLogin(const std::vector<uint8_t>& payload);
// The answer: this server's version, no encryption, no instance, no MARS.
std::vector<uint8_t> preLoginResponse();

}  // namespace localdb::tds
