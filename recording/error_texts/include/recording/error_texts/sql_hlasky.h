// Database error texts: the number and message that matter in a server error, whether it means an
// unreachable server, and the Czech text a worker reads on his terminal or an administrator in
// the log. Texts come first from SQLMsg.txt (by error number and display size), then from a fixed
// table.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "recording/sql/sql_error.h"
#include "strini/str_ini_file.h"

namespace vardex {

// What the texts need of a terminal's display. The terminal record implements it with its own
// layout operations, so this room does not depend on the session code above it.
class ISQLHlaskaTerminal {
 public:
  virtual ~ISQLHlaskaTerminal() = default;
  virtual int PocetRadku() const = 0;  // rows of the display: 8 or 4
  // The text broken into rows of the display's width with word division.
  virtual std::string WordWrap(const std::string& text) const = 0;
  // The text centred in the display's full row width.
  virtual std::string Center(const std::string& text) const = 0;
};

// The file next to the program, and loading it: a missing or unreadable file leaves the store
// empty without any message.
std::string SQLMsgFileName();
void LoadSQLMsg(TStrIniFile& store, const std::string& fileName = SQLMsgFileName());

// The message that matters in a report of several: the first error above class 10 that is not
// 3609 (transaction ended in a trigger); E's own when there is none. Nothing for an error that did
// not come from the server.
std::optional<TSQLServerMessage> MainSQLError(const std::exception& E);

// Code and Msg of the error; false (Code -1, Msg its text) for an error not from the server. An
// error 50000 whose message is "<number>|<text>" is that number with that text.
bool GetSQLErrorInfo(const std::exception& E, int& Code, std::string& Msg);

bool IsConnectionError(const std::exception& E);

// The user text; Terminal nullptr gives the text for a log or a manager.
std::string SQLHlaska(const std::exception& E, const ISQLHlaskaTerminal* Terminal,
                      const TStrIniFile& SQLMsg);
// The same under the heading "!!! CHYBA !!!".
std::string SQLChyba(const std::exception& E, const ISQLHlaskaTerminal* Terminal,
                     const TStrIniFile& SQLMsg);

}  // namespace vardex
