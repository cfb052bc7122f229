/*
 * Answers each message of a logged-in client by its type: SQL batches run as text,
 * transaction-manager requests become transaction statements, and remote procedure calls are split
 * into calls that run one after another in the same reply. Each path runs its statements on conn_,
 * streams results through a TokenSink or writes a BatchResult, and reports a transaction's begin
 * or end through transactionChanges before it closes the reply. An Error thrown while parsing a
 * call or running one becomes an error message in the reply, while ProtocolError passes out to the
 * caller. Prepared statements live in prepared_ under handles counted up from lastHandle_, so
 * sp_prepare, sp_execute and sp_unprepare in different messages share them.
 */
#include "requests.h"

#include <algorithm>
#include <cctype>

#include "login7.h"

namespace localdb::tds {

namespace {

// Environment-change types written by transactionChanges: one for a begin, one each for a commit
// or a rollback that ends the transaction.
constexpr uint8_t kBeginTransaction = 8, kCommitTransaction = 9, kRollbackTransaction = 10;

// Builds a result with one error message and one Message event that refers to it, so
// TokenWriter::events writes it as if the engine had reported it.
BatchResult failed(int number, int severity, std::string text) {
  BatchResult r;
  Message m;
  m.number = number;
  m.severity = severity;
  m.text = std::move(text);
  r.messages.push_back(std::move(m));
  BatchEvent e;
  e.kind = BatchEvent::Kind::Message;
  r.events.push_back(e);
  return r;
}

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Parameter names match without regard to case, so a value named @Id finds the definition @id.
bool sameName(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// A name as T-SQL text that can only be that name.
std::string bracketed(const std::string& name) {
  // Each ] is doubled, so "a]b" becomes "[a]]b]" and the text cannot close the bracket early.
  std::string out = "[";
  for (char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

// "dbo.p", "[dbo].[p]", "db..p": the parts of a procedure's name, each bracketed.
std::string procedureName(const std::string& name) {
  // Splits on dots outside brackets, undoes doubled ] inside them, drops blanks outside them and
  // rebuilds each part through bracketed; an empty inner part keeps its dot, so "db..p" gives
  // "[db]..[p]" and "[dbo].[p]" stays "[dbo].[p]".
  std::string out, part;
  bool quoted = false;
  auto flush = [&] {
    if (!out.empty() || !part.empty() || quoted) out += (out.empty() ? "" : ".");
    if (!part.empty()) out += bracketed(part);
    part.clear();
  };
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (quoted) {
      if (c == ']' && i + 1 < name.size() && name[i + 1] == ']') {
        part += ']';
        ++i;
      } else if (c == ']') {
        quoted = false;
      } else {
        part += c;
      }
    } else if (c == '[') {
      quoted = true;
    } else if (c == '.') {
      flush();
    } else if (!std::isspace(static_cast<unsigned char>(c))) {
      part += c;
    }
  }
  // An unclosed bracket or an empty name is refused with the engine's syntax error number 102.
  if (quoted || name.empty()) throw Error("Incorrect syntax near '" + name + "'.", 102, 15);
  flush();
  return out;
}

// The procedure's own name without database and schema: "sp_executesql" for
// "master.dbo.sp_executesql".
std::string baseName(const std::string& name) {
  // Takes the text after the last dot, lowercased and with brackets removed, so
  // "[dbo].[SP_ExecuteSQL]" gives "sp_executesql".
  std::string n = lower(name);
  const size_t dot = n.rfind('.');
  n = dot == std::string::npos ? n : n.substr(dot + 1);
  n.erase(std::remove(n.begin(), n.end(), '['), n.end());
  n.erase(std::remove(n.begin(), n.end(), ']'), n.end());
  return n;
}

// Accepts @ followed by at least one letter, digit, _, @, #, $ or non-ASCII byte, because
// procedure puts the name into EXEC text unquoted; "@" alone or "@a-b" is refused.
bool isParameterName(const std::string& n) {
  if (n.size() < 2 || n[0] != '@') return false;
  return std::all_of(n.begin() + 1, n.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '@' || c == '#' ||
           c == '$' || static_cast<unsigned char>(c) >= 0x80;
  });
}

// The i-th parameter by position, whatever its name; too few parameters fail with error 201 naming
// `what`.
const RpcParam& param(const RpcCall& c, size_t i, const char* what) {
  if (i >= c.params.size())
    throw Error("Procedure or function '" + c.procedure + "' expects parameter '" + what +
                    "', which was not supplied.",
                201, 16);
  return c.params[i];
}

}  // namespace

// A call list with no calls, or a message type that has no place after the login, is a
// ProtocolError thrown to the caller rather than an error reply.
void Requests::answer(const TdsMessage& m, TokenWriter& out, const TokenSink::Flush& flush) {
  switch (m.type) {
    case MessageType::SqlBatch:
      batch(m, out, flush);
      break;
    case MessageType::TransactionManager:
      transaction(m, out);
      break;
    case MessageType::Rpc: {
      std::vector<RpcCall> calls;
      try {
        // The whole message is parsed before any call runs, so an Error anywhere in it answers the
        // message with that error and runs none of its calls.
        calls = parseRpc(m.payload, version_);
      } catch (const Error& e) {
        out.events(failed(e.number(), e.severity(), e.what()), conn_.database());
        out.finish(true);
        break;
      }
      if (calls.empty()) throw ProtocolError("a remote procedure call names no procedure");
      // Only the last call's DONEPROC leaves off the more flag, so the client reads the results of
      // every call as one reply.
      for (size_t i = 0; i < calls.size(); ++i) call(calls[i], i + 1 == calls.size(), out, flush);
      break;
    }
    // Bulk loads get an error reply instead of a dropped connection.
    case MessageType::BulkLoad:
      out.events(failed(40000, 16,
                        "localdb does not support bulk loads: insert the rows with "
                        "INSERT statements."),
                 conn_.database());
      out.finish(true);
      break;
    default:
      throw ProtocolError("a client sent a message that has no place after the login");
  }
}

// Skips the headers, decodes the rest as UTF-16 and runs it with no parameters; the transaction
// count is read first so transactionChanges can tell whether the batch began or ended a
// transaction.
void Requests::batch(const TdsMessage& m, TokenWriter& out, const TokenSink::Flush& flush) {
  ByteReader in(m.payload);
  skipAllHeaders(in, version_);
  // UTF-16 needs an even byte count, so an odd one cannot be text.
  if (in.left() % 2) throw ProtocolError("a batch's text is not UTF-16");
  const size_t length = in.left();
  const std::string text = utf16ToUtf8(in.take(length), length);
  const std::string database = conn_.database();
  const int before = conn_.transactionCount();
  TokenSink sink(out, database, false, flush);
  std::vector<Parameter> none;
  conn_.execute(text, none, sink);
  // The sink is closed before the transaction changes and the final token are written, so those
  // follow whatever the sink wrote.
  sink.close();
  transactionChanges(before, sink.hasError(), out);
  out.finish(sink.hasError());
}

// Begin calls beginTransaction directly; commit, rollback and save run as statements whose result
// is written like a batch's; distributed transactions get an error result.
void Requests::transaction(const TdsMessage& m, TokenWriter& out) {
  const TransactionRequest t = parseTransactionRequest(m.payload, version_);
  const int before = conn_.transactionCount();
  BatchResult r;
  switch (t.kind) {
    case TransactionRequest::Begin:
      conn_.beginTransaction();
      break;
    case TransactionRequest::Commit:
      r = conn_.execute("COMMIT TRANSACTION");
      break;
    case TransactionRequest::Rollback:
      // A named rollback targets that transaction or save point, its name bracketed so it stays
      // one identifier.
      r = conn_.execute(t.name.empty() ? std::string("ROLLBACK TRANSACTION")
                                       : "ROLLBACK TRANSACTION " + bracketed(t.name));
      break;
    case TransactionRequest::Save:
      r = conn_.execute("SAVE TRANSACTION " + bracketed(t.name));
      break;
    case TransactionRequest::Other:
      r = failed(40000, 16, "localdb does not support distributed transactions.");
      break;
  }
  out.events(r, conn_.database());
  // Whether the end is reported as a rollback depends only on the request's kind, not on whether
  // anything failed.
  transactionChanges(before, t.kind == TransactionRequest::Rollback, out);
  // A new transaction asked for with a commit or rollback begins only if the first part succeeded,
  // and is reported against the count taken between the two, so the client sees the end and then
  // the new begin.
  if (t.beginAnother && !r.hasError()) {
    const int between = conn_.transactionCount();
    conn_.beginTransaction();
    transactionChanges(between, false, out);
  }
  out.finish(r.hasError());
}

// Compares the count now with `before` and with the descriptor held: a count that fell to 0 with a
// descriptor held reports an end and clears it; a count above 0 with none held hands out the next
// descriptor and reports a begin. For example, with lastDescriptor_ 3, BEGIN TRAN taking the count
// from 0 to 1 writes a begin of 4; a later COMMIT from 1 to 0 writes a commit of 4.
void Requests::transactionChanges(int before, bool rolledBack, TokenWriter& out) {
  if (version_ < kTds72) return;  // older clients learn nothing of transactions
  const int now = conn_.transactionCount();
  if (before > 0 && now == 0 && descriptor_ != 0) {
    out.transactionChange(rolledBack ? kRollbackTransaction : kCommitTransaction, 0, descriptor_);
    descriptor_ = 0;
  }
  if (now > 0 && descriptor_ == 0) {
    // Descriptors only grow, so no two transactions of the client share one; nested begins from 1
    // to 2 hand out none.
    descriptor_ = ++lastDescriptor_;
    out.transactionChange(kBeginTransaction, descriptor_, 0);
  }
}

// Writes one call's tokens in order: what the sink writes, the return status, a RETURNVALUE for
// each output parameter, the transaction changes, then a DONEPROC with the error flag and, unless
// this is the message's last call, the more flag.
void Requests::call(const RpcCall& c, bool last, TokenWriter& out, const TokenSink::Flush& flush) {
  const std::string database = conn_.database();
  const int before = conn_.transactionCount();
  const std::string name = baseName(c.procedure);
  std::vector<Output> outputs;
  std::optional<int64_t> status = 0;  // the system procedures return 0
  // The procedure's own return status comes after its output; those of procedures it called
  // are left out.
  struct CallSink : TokenSink {
    using TokenSink::TokenSink;
    // Each report overwrites the one before, so the status kept is the last one reported during
    // the call.
    void returnStatus(int64_t s) override { status = s; }
    std::optional<int64_t> status;
  } sink(out, database, true, flush);
  try {
    if (name == "sp_executesql") {
      // The statement comes first, the definitions second and the values from the third parameter
      // on; without a second parameter the definitions are empty, so any further value is error
      // 8144.
      const std::string statement = param(c, 0, "@statement").value.asText();
      std::vector<ParamDefinition> defs;
      if (c.params.size() > 1) defs = parseParamDefinitions(c.params[1].value.asText());
      execute(statement, defs, c, 2, outputs, sink);
    } else if (name == "sp_prepare" || name == "sp_prepexec") {
      const RpcParam& handle = param(c, 0, "@handle");
      Prepared p;
      p.definitions = parseParamDefinitions(param(c, 1, "@params").value.asText());
      p.statement = param(c, 2, "@stmt").value.asText();
      // The handle is taken before sp_prepexec runs the statement, and the statement is stored
      // only after execute returns, so a statement that throws there is not kept.
      const int32_t h = ++lastHandle_;
      // The new handle reaches the client only through this output parameter, typed int, with
      // ordinal 0.
      if (handle.output) outputs.push_back({0, handle.name, describeType("int"), Value::Int(h)});
      if (name == "sp_prepexec") execute(p.statement, p.definitions, c, 3, outputs, sink);
      prepared_[h] = std::move(p);
    } else if (name == "sp_execute") {
      // An unknown handle fails with error 8179, naming the handle as the client sent it.
      const auto it = prepared_.find(static_cast<int32_t>(param(c, 0, "@handle").value.asInt()));
      if (it == prepared_.end())
        throw Error("Could not find prepared statement with handle " +
                        param(c, 0, "@handle").value.asText() + ".",
                    8179, 16);
      execute(it->second.statement, it->second.definitions, c, 1, outputs, sink);
    } else if (name == "sp_unprepare") {
      // Erasing a handle that is not held does nothing and reports no error.
      prepared_.erase(static_cast<int32_t>(param(c, 0, "@handle").value.asInt()));
    } else if (name.rfind("sp_cursor", 0) == 0 || name == "sp_prepexecrpc") {
      throw Error("localdb does not support server cursors (" + name + ").", 40000, 16);
    } else {
      // Any other name runs as an EXEC, and only here does the engine's status replace the default
      // 0.
      procedure(c, outputs, sink);
      status = sink.status;
    }
  } catch (const Error& e) {
    Message m;
    m.number = e.number();
    m.severity = e.severity() ? e.severity() : 16;
    m.text = e.what();
    sink.message(std::move(m));
    outputs.clear();
    status.reset();
  }
  sink.close();
  if (status) out.returnStatus(static_cast<int32_t>(*status));
  for (const Output& o : outputs) out.returnValue(o.ordinal, o.name, o.type, o.value);
  transactionChanges(before, sink.hasError(), out);
  out.done((sink.hasError() ? kDoneError : 0) | (last ? 0 : kDoneMore), 0, TokenWriter::kDoneProc);
}

void Requests::execute(const std::string& statement, const std::vector<ParamDefinition>& defs,
                       const RpcCall& c, size_t first, std::vector<Output>& outputs,
                       ResultSink& sink) {
  // Values by name, or in the order of the definitions.
  std::vector<int> given(defs.size(), -1);
  // Unnamed values fill the definitions in order and named ones find theirs by name, ignoring
  // case; a later value for the same definition replaces an earlier one. For example, with
  // definitions @a int, @b int and values (5, @b = 7), @a gets 5 and @b gets 7.
  size_t positional = 0;
  for (size_t i = first; i < c.params.size(); ++i) {
    const RpcParam& p = c.params[i];
    size_t d = defs.size();
    if (p.name.empty()) {
      d = positional++;
    } else {
      for (size_t k = 0; k < defs.size(); ++k)
        if (sameName(defs[k].name, p.name)) d = k;
      // A name that no definition has fails with 8145; an unnamed value past the last definition
      // fails with 8144.
      if (d == defs.size())
        throw Error(p.name + " is not a parameter for procedure " + baseName(c.procedure) + ".",
                    8145, 16);
    }
    if (d >= defs.size())
      throw Error(
          "Procedure or function " + baseName(c.procedure) + " has too many arguments specified.",
          8144, 16);
    given[d] = static_cast<int>(i);
  }
  std::vector<Parameter> params;
  for (size_t k = 0; k < defs.size(); ++k) {
    // Every definition needs a value that is not DEFAULT; the error 8178 lists the definitions and
    // the first 40 characters of the statement.
    if (given[k] < 0 || c.params[static_cast<size_t>(given[k])].useDefault) {
      std::string list;
      for (const ParamDefinition& d : defs)
        list += (list.empty() ? "" : ",") + d.name + " " + d.type + (d.output ? " output" : "");
      throw Error("The parameterized query '(" + list + ")" + statement.substr(0, 40) +
                      "' expects the parameter '" + defs[k].name + "', which was not supplied.",
                  8178, 16);
    }
    const RpcParam& p = c.params[static_cast<size_t>(given[k])];
    // A value is returned only when the definition says output and the client also marked it
    // output.
    params.push_back({defs[k].name, defs[k].type, p.value, defs[k].output && p.output});
  }
  // After the run, each output's value is read from params, not from the call.
  conn_.execute(statement, params, sink);
  for (size_t k = 0; k < defs.size(); ++k) {
    if (!params[k].output) continue;
    const auto i = static_cast<size_t>(given[k]);
    // The ordinal is the value's position in the call; an unnamed value is returned under its
    // definition's name.
    outputs.push_back({static_cast<uint16_t>(i),
                       c.params[i].name.empty() ? defs[k].name : c.params[i].name,
                       describeType(defs[k].type), params[k].value});
  }
}

// Rewrites the call as EXEC text where each value becomes a variable @__p<i> and each DEFAULT
// stays the keyword, so values never enter the text: dbo.p with @x = 1 and an unnamed output
// second value gives "EXEC [dbo].[p] @x = @__p0, @__p1 OUTPUT".
void Requests::procedure(const RpcCall& c, std::vector<Output>& outputs, ResultSink& sink) {
  std::string text = "EXEC " + procedureName(c.procedure);
  std::vector<Parameter> params;
  std::vector<size_t> outputOf;  // the call's parameter of each engine parameter
  for (size_t i = 0; i < c.params.size(); ++i) {
    const RpcParam& p = c.params[i];
    // Names go into the text as they stand, so only names isParameterName accepts are let through.
    if (!p.name.empty() && !isParameterName(p.name))
      throw Error("Incorrect syntax near '" + p.name + "'.", 102, 15);
    text += i ? ", " : " ";
    if (!p.name.empty()) text += p.name + " = ";
    if (p.useDefault) {
      text += "DEFAULT";
      continue;
    }
    // Variables are numbered by the call's index, leaving gaps at DEFAULT values; outputOf keeps
    // each engine parameter's index in the call.
    const std::string variable = "@__p" + std::to_string(i);
    text += variable + (p.output ? " OUTPUT" : "");
    params.push_back({variable, p.type, p.value, p.output});
    outputOf.push_back(i);
  }
  conn_.execute(text, params, sink);
  for (size_t k = 0; k < params.size(); ++k) {
    if (!params[k].output) continue;
    const RpcParam& p = c.params[outputOf[k]];
    // An output carries the call's own ordinal and name and the column described from the type the
    // client sent.
    outputs.push_back({static_cast<uint16_t>(outputOf[k]), p.name, p.column, params[k].value});
  }
}

}  // namespace localdb::tds
