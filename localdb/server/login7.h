// LOGIN7: the client's login record. Only SQL Server logins (name and password) are accepted;
// integrated (SSPI) logins have no place on a loopback test server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace localdb::tds {

// TDS versions as LOGIN7 and LOGINACK carry them.
constexpr uint32_t kTds71 = 0x71000001, kTds72 = 0x72090002, kTds73 = 0x730B0003,
                   kTds74 = 0x74000004;

struct Login7 {
  uint32_t tdsVersion = 0;
  uint32_t packetSize = 0;  // 0: the server's default
  std::string hostName, userName, password, appName, serverName, language, database;
  bool integratedSecurity = false;
};

// Throws ProtocolError when a field reaches past the record or the record is too short.
Login7 parseLogin7(const std::vector<uint8_t>& payload);

// The password as LOGIN7 carries it: each byte's halves swapped, then XOR 0xA5. Also encodes.
std::vector<uint8_t> scramblePassword(const std::u16string& password);

}  // namespace localdb::tds
