// The requests of a logged-in client, answered on its engine connection: SQL batches, remote
// procedure calls (sp_executesql, prepared statements, procedures by name) and the transaction
// manager's requests. Keeps what lives as long as the client: its prepared statements and the
// descriptor of its transaction.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "localdb/localdb.h"
#include "packet.h"
#include "rpc.h"
#include "tokens.h"

namespace localdb::tds {

class Requests {
 public:
  Requests(Connection& conn, uint32_t version, std::string serverName)
      : conn_(conn), version_(version), serverName_(std::move(serverName)) {}
  // Writes the reply's token stream to `out`; the rows of its results go to `flush` as they come
  // (see TokenSink). Throws ProtocolError for a malformed request.
  void answer(const TdsMessage& m, TokenWriter& out, const TokenSink::Flush& flush = {});

 private:
  struct Prepared {
    std::string statement;
    std::vector<ParamDefinition> definitions;
  };
  // An output parameter's value, for a RETURNVALUE token.
  struct Output {
    uint16_t ordinal = 0;
    std::string name;
    Column type;
    Value value;
  };
  void batch(const TdsMessage& m, TokenWriter& out, const TokenSink::Flush& flush);
  void transaction(const TdsMessage& m, TokenWriter& out);
  void call(const RpcCall& c, bool last, TokenWriter& out, const TokenSink::Flush& flush);
  // Runs a parameterised statement with the call's parameters from `first` on; adds the output
  // parameters' values to `outputs`.
  void execute(const std::string& statement, const std::vector<ParamDefinition>& defs,
               const RpcCall& c, size_t first, std::vector<Output>& outputs, ResultSink& sink);
  void procedure(const RpcCall& c, std::vector<Output>& outputs, ResultSink& sink);
  // The environment changes for a transaction that began or ended since `before`.
  void transactionChanges(int before, bool rolledBack, TokenWriter& out);

  Connection& conn_;
  uint32_t version_;
  std::string serverName_;
  uint64_t descriptor_ = 0;  // of the open transaction; 0 when none is open
  uint64_t lastDescriptor_ = 0;
  std::map<int32_t, Prepared> prepared_;
  int32_t lastHandle_ = 0;
};

}  // namespace localdb::tds
