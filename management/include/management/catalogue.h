// The management messages exchanged between the service and its managers: numbers, connection
// roles, and the item layout of every message as builders and readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "management/date_time.h"
#include "management/net_connection.h"
#include "management/net_message.h"

namespace vardex {

constexpr uint16_t kManagementPort = 22322;
// Every connection of the system is set up with this encoding and buffer limit.
constexpr TTypKodovaniUD kConnectionEncoding = TTypKodovaniUD::tkUTF8;
constexpr int32_t kConnectionBufferSize = 100000;

// Message numbers.
enum TNetMsgNo : int {
  nmStopService = 101,         // manager -> service: stop; no answer
  nmPopisStavu = 102,          // service -> managers: IP, state description
  nmConnected = 103,           // service -> managers: IP, connected flag
  nmBlokovano = 104,           // manager -> service, relayed: IP, blocked flag
  nmNazev = 105,               // manager -> service, relayed: IP, name
  nmParametry = 106,           // manager -> service, relayed: IP, parameters text
  nmVerzeTerm = 107,           // service -> managers: IP, firmware version
  nmDatVerzeTerm = 108,        // service -> managers: IP, firmware version date
  nmStavVsechTerminalu = 109,  // manager -> service: send the state of every terminal
  nmTermDeleted = 110,         // manager -> service, relayed: IP
  nmTermAdded = 111,           // manager -> service, forwarded: IP, record id, database name
  nmLastWorkingTime = 112,     // service -> managers: IP, "YYYYMMDD HH:NN:SS"
  nmGlobParametry = 113,       // manager -> service: database name, global parameters text
  nmErrorReport = 114,         // service -> admitted managers: error text
  nmIdentTrayManager = 115,    // tray manager -> service
  nmIdentLocalManager = 116,   // manager window on the service's computer -> service
  nmRemoteLogin = 117,         // remote manager -> service: no items, or the challenge answer
  nmChallenge = 118,           // service -> that connection: the challenge
  nmLoginAccepted = 119,       // service -> that connection: server, databases, login, password
  nmLoginRefused = 120,        // service -> that connection
};

// Connection roles, kept in the service-side buffer's Tag.
enum TNetRole : int32_t {
  nrNone = 0,
  nrTrayManager = 1,
  nrLocalManager = 2,
  nrRemoteManager = 3,
};

// The admitted roles: receivers of error reports and forwarded terminal additions.
inline const TRoles& AdmittedRoles() {
  static const TRoles kAdmitted{nrTrayManager, nrLocalManager, nrRemoteManager};
  return kAdmitted;
}
inline bool IsAdmittedRole(int32_t tag) {
  return tag == nrTrayManager || tag == nrLocalManager || tag == nrRemoteManager;
}
// The messages an unadmitted connection may send.
inline bool IsIdentificationMessage(int msgNo) {
  return msgNo == nmIdentTrayManager || msgNo == nmIdentLocalManager || msgNo == nmRemoteLogin;
}
// Notifications about one terminal: item 1 is its IP address.
inline bool IsTerminalNotification(int msgNo) {
  return msgNo >= nmPopisStavu && msgNo <= nmLastWorkingTime && msgNo != nmStavVsechTerminalu;
}

// A message ready for SendNetMessage.
struct TOutMessage {
  int MsgNo = 0;
  TNetArgs Args;
};

void SendNetMessage(TNetSocket* aSocket, const TOutMessage& m, const TRoles& Roles = {},
                    const TNetConnection* MimoSocket = nullptr,
                    TNetConnection* JenSocket = nullptr);

// Builders, one per message (terminal notifications carry the IP as item 1).
TOutMessage MsgStopService();
TOutMessage MsgPopisStavu(std::string_view ip, std::string_view popis);
TOutMessage MsgConnected(std::string_view ip, bool connected);
TOutMessage MsgBlokovano(std::string_view ip, bool blokovano);
TOutMessage MsgNazev(std::string_view ip, std::string_view nazev);
TOutMessage MsgParametry(std::string_view ip, std::string_view parametry);
TOutMessage MsgVerzeTerm(std::string_view ip, std::string_view verze);
TOutMessage MsgDatVerzeTerm(std::string_view ip, std::string_view datVerze);
TOutMessage MsgStavVsechTerminalu();
TOutMessage MsgTermDeleted(std::string_view ip);
TOutMessage MsgTermAdded(std::string_view ip, int32_t idRec, std::string_view dbName);
TOutMessage MsgLastWorkingTime(std::string_view ip, TDateTime t);
TOutMessage MsgGlobParametry(std::string_view dbName, std::string_view globParametry);
TOutMessage MsgErrorReport(std::string_view text);
TOutMessage MsgIdentTrayManager();
TOutMessage MsgIdentLocalManager();
TOutMessage MsgChallengeRequest();                        // 117 without items
TOutMessage MsgChallengeAnswer(std::string_view answer);  // 117 with the answer
TOutMessage MsgChallenge(std::string_view challenge);
TOutMessage MsgLoginAccepted(std::string_view server, std::string_view dbList,
                             std::string_view login, std::string_view scrambledPassword);
TOutMessage MsgLoginRefused();

// Readers of the messages whose items are more than an IP and one value. They read the items as
// the receiver does: missing items read as empty text or 0.
struct TTermAdded {
  std::string IP;
  int32_t IDRec = 0;
  std::string DBName;
};
TTermAdded ReadTermAdded(const TNetMessage& m);

struct TGlobParametry {
  std::string DBName;
  std::string GlobParametry;
};
TGlobParametry ReadGlobParametry(const TNetMessage& m);

struct TLoginAccepted {
  std::string Server;
  std::string DBList;
  std::string Login;
  std::string ScrambledPassword;
};
TLoginAccepted ReadLoginAccepted(const TNetMessage& m);

}  // namespace vardex
