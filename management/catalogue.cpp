/*
 * Turns each management message into a TOutMessage (its number plus an argument list) and reads
 * the three multi-item messages back from a received TNetMessage. Terminal notifications go
 * through Term, so the IP is always their first argument. The first argument arrives as item 1,
 * which is why the readers start at index 1. SendNetMessage here only unpacks a TOutMessage for
 * the overload that takes a number and arguments.
 */
#include "management/catalogue.h"

namespace vardex {
namespace {

// Copies the view into a std::string so the argument list owns the IP; the value follows it as
// item 2.
TOutMessage Term(int msgNo, std::string_view ip, TNetArg value) {
  return {msgNo, {std::string(ip), std::move(value)}};
}

}  // namespace

// Passes the role filter and both connection pointers through untouched; with the header's
// defaults they are an empty role set and two nulls.
void SendNetMessage(TNetSocket* aSocket, const TOutMessage& m, const TRoles& Roles,
                    const TNetConnection* MimoSocket, TNetConnection* JenSocket) {
  SendNetMessage(aSocket, m.MsgNo, m.Args, Roles, MimoSocket, JenSocket);
}

TOutMessage MsgStopService() { return {nmStopService, {}}; }
TOutMessage MsgPopisStavu(std::string_view ip, std::string_view popis) {
  return Term(nmPopisStavu, ip, popis);
}
TOutMessage MsgConnected(std::string_view ip, bool connected) {
  return Term(nmConnected, ip, connected);
}
TOutMessage MsgBlokovano(std::string_view ip, bool blokovano) {
  return Term(nmBlokovano, ip, blokovano);
}
TOutMessage MsgNazev(std::string_view ip, std::string_view nazev) {
  return Term(nmNazev, ip, nazev);
}
TOutMessage MsgParametry(std::string_view ip, std::string_view parametry) {
  return Term(nmParametry, ip, parametry);
}
TOutMessage MsgVerzeTerm(std::string_view ip, std::string_view verze) {
  return Term(nmVerzeTerm, ip, verze);
}
TOutMessage MsgDatVerzeTerm(std::string_view ip, std::string_view datVerze) {
  return Term(nmDatVerzeTerm, ip, datVerze);
}
TOutMessage MsgStavVsechTerminalu() { return {nmStavVsechTerminalu, {}}; }
TOutMessage MsgTermDeleted(std::string_view ip) { return {nmTermDeleted, {std::string(ip)}}; }
TOutMessage MsgTermAdded(std::string_view ip, int32_t idRec, std::string_view dbName) {
  return {nmTermAdded, {std::string(ip), idRec, std::string(dbName)}};
}
// The time goes as 17-character text without milliseconds, a form that ParseItemDateTime completes
// by appending ".000".
TOutMessage MsgLastWorkingTime(std::string_view ip, TDateTime t) {
  return Term(nmLastWorkingTime, ip, FormatCompactDateTime(t));
}
TOutMessage MsgGlobParametry(std::string_view dbName, std::string_view globParametry) {
  return {nmGlobParametry, {std::string(dbName), std::string(globParametry)}};
}
TOutMessage MsgErrorReport(std::string_view text) { return {nmErrorReport, {std::string(text)}}; }
TOutMessage MsgIdentTrayManager() { return {nmIdentTrayManager, {}}; }
TOutMessage MsgIdentLocalManager() { return {nmIdentLocalManager, {}}; }
// Request and answer share number 117; the two differ only in that the answer carries item 1.
TOutMessage MsgChallengeRequest() { return {nmRemoteLogin, {}}; }
TOutMessage MsgChallengeAnswer(std::string_view answer) {
  return {nmRemoteLogin, {std::string(answer)}};
}
TOutMessage MsgChallenge(std::string_view challenge) {
  return {nmChallenge, {std::string(challenge)}};
}
TOutMessage MsgLoginAccepted(std::string_view server, std::string_view dbList,
                             std::string_view login, std::string_view scrambledPassword) {
  return {nmLoginAccepted,
          {std::string(server), std::string(dbList), std::string(login),
           std::string(scrambledPassword)}};
}
TOutMessage MsgLoginRefused() { return {nmLoginRefused, {}}; }

// Reads items 1 to 3 in the order MsgTermAdded writes them: IP, record id, database name.
TTermAdded ReadTermAdded(const TNetMessage& m) {
  return {m.ReadItem(1).AsString(), m.ReadItem(2).AsInteger(), m.ReadItem(3).AsString()};
}

TGlobParametry ReadGlobParametry(const TNetMessage& m) {
  return {m.ReadItem(1).AsString(), m.ReadItem(2).AsString()};
}

// The item order follows MsgLoginAccepted's arguments: server, database list, login, scrambled
// password.
TLoginAccepted ReadLoginAccepted(const TNetMessage& m) {
  return {m.ReadItem(1).AsString(), m.ReadItem(2).AsString(), m.ReadItem(3).AsString(),
          m.ReadItem(4).AsString()};
}

}  // namespace vardex
