// The small interface between the access layer and a database client: ODBC for a real server,
// the embedded engine for "(localdb)" server names. Tests put a fake behind it.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine_settings.h"
#include "recording/sql/sql_error.h"
#include "recording/sql/sql_value.h"

namespace vardex {

struct TSQLConnectParams {
  std::string Server;
  std::string Database;
  std::string UserName;
  std::string Password;
  std::string ApplicationName;
  bool NTAuthority = false;
  int ConnectTimeoutSec = 5;
};

struct TSQLResultSet {
  std::vector<std::string> Columns;
  std::vector<std::vector<TVariant>> Rows;
};

struct TSQLBatchResult {
  std::vector<TSQLResultSet> ResultSets;    // only statements that return rows
  std::vector<TSQLServerMessage> Messages;  // informational messages of a batch that succeeded
};

// The connection dropped during a call. Carries the error to raise when no retry is made.
class ESQLConnectionDropped : public std::runtime_error {
 public:
  explicit ESQLConnectionDropped(ESQLServerError error)
      : std::runtime_error(error.what()), FError(std::move(error)) {}
  const ESQLServerError& Error() const { return FError; }

 private:
  ESQLServerError FError;
};

// The client library needed for this server is not installed.
class ESQLClientMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ISQLDriverConnection {
 public:
  virtual ~ISQLDriverConnection() = default;
  // Connects; on failure raises std::runtime_error whose text is the client's reason.
  virtual void Connect(const TSQLConnectParams& params) = 0;
  virtual void Disconnect() = 0;
  virtual bool Connected() const = 0;
  // Runs one batch as the server receives it. Raises ESQLServerError when the server reports an
  // error (with every message of the batch), ESQLConnectionDropped when the link is gone.
  virtual TSQLBatchResult Execute(std::string_view batch) = 0;
};

// Makes the client for a server name; the default picks localdb for "(localdb)" names, else ODBC.
using TSQLDriverFactory = std::function<std::unique_ptr<ISQLDriverConnection>(std::string_view)>;
std::unique_ptr<ISQLDriverConnection> CreateSQLDriverConnection(std::string_view server);

// LocalDBFolder (platform/machine_settings.h) tells a "(localdb)" name's data folder.

}  // namespace vardex
