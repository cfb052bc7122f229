// What a client sends besides SQL batches: remote procedure calls with typed parameters and the
// transaction manager's requests, read from their messages as TDS 7.1 to 7.4 lay them out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "localdb/localdb.h"
#include "wire.h"

namespace localdb::tds {

// The ALL_HEADERS in front of a request (TDS 7.2 and later); skips them.
void skipAllHeaders(ByteReader& in, uint32_t version);

// One parameter as the client sent it: its value converted to the engine's, the T-SQL type its
// TYPE_INFO stands for ("int", "nvarchar(20)", "numeric(18,4)"), and how to describe it back.
struct RpcParam {
  std::string name;  // "@x", or empty for a positional parameter
  bool output = false;
  bool useDefault = false;  // the procedure's default instead of a value
  std::string type;
  Column column;
  Value value;
};

struct RpcCall {
  std::string procedure;  // the name as sent, or the system procedure a number stands for
  std::vector<RpcParam> params;
};

// A message may hold several calls one after another. Throws ProtocolError for a malformed
// message; a parameter of a type the engine has no counterpart for (binary, xml, variants,
// table-valued) is an Error with number 40000, which ends only the request.
std::vector<RpcCall> parseRpc(const std::vector<uint8_t>& payload, uint32_t version);

// The T-SQL type of a column's value, as a parameter declaration names it.
Column describeType(const std::string& type);

// "@a int, @b nvarchar(max) OUTPUT" as sp_executesql and sp_prepare take them. Throws Error
// 102 for a list that is not one.
struct ParamDefinition {
  std::string name;
  std::string type;
  bool output = false;
};
std::vector<ParamDefinition> parseParamDefinitions(const std::string& text);

struct TransactionRequest {
  enum Kind { Begin, Commit, Rollback, Save, Other } kind = Other;
  std::string name;           // of the transaction or save point
  bool beginAnother = false;  // commit or rollback: a new transaction begins at once
};
TransactionRequest parseTransactionRequest(const std::vector<uint8_t>& payload, uint32_t version);

}  // namespace localdb::tds
