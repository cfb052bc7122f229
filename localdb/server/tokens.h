// The token stream of a server's reply: login acknowledgement, environment changes, messages,
// column metadata and rows, return status and DONE tokens, as TDS 7.1 to 7.4 lay them out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "localdb/localdb.h"
#include "wire.h"

namespace localdb::tds {

// The collation that character columns carry: Czech, case-insensitive, accent-sensitive (code
// page 1250), as the plants' databases use. varchar data goes out in that code page.
constexpr uint8_t kCollation[5] = {0x05, 0x04, 0xD0, 0x00, 0x00};

constexpr uint16_t kDoneMore = 0x01, kDoneError = 0x02, kDoneCount = 0x10, kDoneAttention = 0x20;

class TokenWriter {
 public:
  TokenWriter(uint32_t tdsVersion, std::string serverName)
      : version_(tdsVersion), serverName_(std::move(serverName)) {}

  void loginAck();
  void envChange(uint8_t type, const std::string& newValue, const std::string& oldValue);
  void collationChange();
  void message(const Message& m);  // ERROR above severity 10, else INFO
  void resultSet(const ResultSet& rs);
  void returnStatus(int32_t status);
  void done(uint16_t status, uint64_t rowCount = 0, uint8_t token = kDone);
  // Everything a batch produced, in its order, ending with a final DONE. The database is the
  // one current before the batch, for the environment change of a USE.
  void batch(const BatchResult& r, std::string database);

  std::vector<uint8_t> take() { return std::move(out_.bytes()); }

  static constexpr uint8_t kDone = 0xFD, kDoneProc = 0xFE, kDoneInProc = 0xFF;

 private:
  bool atLeast72() const { return version_ >= 0x72000000; }
  uint32_t version_;
  std::string serverName_;
  ByteWriter out_;
  size_t lastDone_ = SIZE_MAX;  // where the status of the last DONE token is
};

// UTF-8 text in code page 1250; a character that the code page lacks becomes '?', as SQL Server
// stores it in a varchar column of that collation.
std::string toCodePage1250(std::string_view utf8);

}  // namespace localdb::tds
