// The server's error object: every failure the server reports while running a batch.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace vardex {

// One message of the server (error or informational) as it reported it.
struct TSQLServerMessage {
  int Number = 0;    // native error number
  int Severity = 0;  // severity class; above 10 is an error
  int State = 0;
  std::string Server;
  std::string ProcName;
  int Line = 0;
  std::string Message;
};

// Raised for a batch the server refused. The object's own fields are those of the first error of
// the batch; Errors holds every message of the batch in the order the server sent them.
class ESQLServerError : public std::runtime_error {
 public:
  explicit ESQLServerError(TSQLServerMessage main, std::vector<TSQLServerMessage> all = {});

  const TSQLServerMessage& Main() const { return FMain; }
  int Number() const { return FMain.Number; }
  int Severity() const { return FMain.Severity; }
  int State() const { return FMain.State; }
  const std::string& Message() const { return FMain.Message; }
  const std::vector<TSQLServerMessage>& Errors() const { return FErrors; }

 private:
  TSQLServerMessage FMain;
  std::vector<TSQLServerMessage> FErrors;
};

// The link broke after a batch that writes had gone out: the server may have run it or not. The
// batch is not sent again; the caller finds out what happened, or says that it cannot.
class ESQLOutcomeUnknown : public ESQLServerError {
 public:
  explicit ESQLOutcomeUnknown(const ESQLServerError& lost) : ESQLServerError(lost) {}
};

// The pool's error for a borrowed connection that cannot be reopened: 10005, state 255, class 16.
ESQLServerError CreateConnectionLostError();

}  // namespace vardex
