// The service side of the management connections: admission of the managers, the remote login by
// challenge, and the reaction to every message. Everything here runs on the service thread.
#include "config/scramble.h"
#include "management/asio_net_server.h"
#include "management/catalogue.h"
#include "management/date_time.h"
#include "service_parts.h"

namespace vardex {
namespace {

constexpr const char* kLocalAddress = "127.0.0.1";

bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// The connection's time of accept as the 17-character key of its remote login.
std::string LoginKey(const TNetSocketBuffer& buffer) {
  return FormatKeyDateTime(buffer.DatumVzniku());
}

}  // namespace

void TVardexService::ServerMsgSocketAccept(TNetConnection& c) {
  c.FreeNetBuffer();
  if (!FTerminating) c.AttachNetBuffer(kConnectionEncoding, kConnectionBufferSize);
  CountManagers();
}

void TVardexService::ServerMsgSocketClientDisconnect(TNetConnection& c) {
  c.FreeNetBuffer();
  CountManagers(&c);
}

// The listener cuts off a manager that takes nothing of what it is sent, so that the memory of the
// others' messages stays bounded; the log says whom.
void TVardexService::ServerMsgSocketSlowReader(TNetConnection& c, size_t unsent) {
  ReportError("Vardex ukončil spojení se správcem z adresy " + c.RemoteAddress() +
                  ", který nepřebírá zprávy (neodesláno " + std::to_string(unsent) + " B).",
              false);
}

// The listener tries again on its own after a pause; one entry per run of failures is enough.
void TVardexService::ServerMsgSocketAcceptError(const std::error_code& ec, int failuresInARow) {
  if (failuresInARow != 1) return;
  ReportError("Vardex nemůže přijmout spojení na portu " +
                  std::to_string(ServerMsgSocket->LocalPort()) + ", zkusí to znovu.\r" +
                  ec.message(),
              false);
}

void TVardexService::ServerMsgSocketClientRead(TNetConnection& c, std::string_view bytes) {
  THandlerScope scope(*this);
  if (!scope) return;
  ReceiveNetData(c, bytes, [&](TNetMessage& m) {
    try {
      HandleManagementMessage(c, m);
    } catch (...) {
      // A message that cannot be handled changes nothing; the connection stays served.
    }
  });
  CountManagers();
}

void TVardexService::HandleManagementMessage(TNetConnection& c, TNetMessage& m) {
  const TNetSocketBuffer* buffer = c.NetBuffer();
  if (buffer == nullptr) return;
  if (IsAdmittedRole(buffer->Tag())) {
    HandleAdmitted(c, m);
  } else {
    HandleUnadmitted(c, m);
  }
}

void TVardexService::HandleUnadmitted(TNetConnection& c, TNetMessage& m) {
  TNetSocketBuffer& buffer = *c.NetBuffer();
  switch (m.MsgNo()) {
    case nmIdentTrayManager:
      if (c.RemoteAddress() == kLocalAddress) buffer.SetTag(nrTrayManager);
      break;
    case nmIdentLocalManager:
      if (c.RemoteAddress() == kLocalAddress) buffer.SetTag(nrLocalManager);
      break;
    case nmRemoteLogin:
      if (m.ItemCount() == 0) {
        SendNetMessage(ServerMsgSocket.get(),
                       MsgChallenge(Scramble(kChallengeKey, LoginKey(buffer))), {}, nullptr, &c);
      } else {
        const std::string offered = Unscramble(LoginKey(buffer), m.ReadItem(1).AsString());
        // No built-in password: without a configured one every answer is refused.
        if (PasswordMatches(FSettings.FHesloVzdaleneSpravy, offered)) {
          buffer.SetTag(nrRemoteManager);
          SendNetMessage(ServerMsgSocket.get(),
                         MsgLoginAccepted(FSettings.FServer, FSettings.FPomSezDB, FSettings.FLogin,
                                          Scramble(kTransferKey, FSettings.FPassw)),
                         {}, nullptr, &c);
        } else {
          SendNetMessage(ServerMsgSocket.get(), MsgLoginRefused(), {}, nullptr, &c);
        }
      }
      break;
    default:
      break;  // dropped without answer
  }
}

void TVardexService::HandleAdmitted(TNetConnection& c, TNetMessage& m) {
  switch (m.MsgNo()) {
    case nmStopService:
      RequestStop();
      return;
    case nmStavVsechTerminalu:
      for (int i = 0; i < FSezTerm->Count(); ++i) {
        TTerminal* T = FSezTerm->getTerm(i);
        if (T->Deleted()) continue;
        for (const TOutMessage& n :
             {MsgPopisStavu(T->IP(), T->PopisStavu()),
              MsgLastWorkingTime(T->IP(), T->LastWorkingTime()),
              MsgConnected(T->IP(), T->Connected()), MsgVerzeTerm(T->IP(), T->VerzeTerm()),
              MsgDatVerzeTerm(T->IP(), T->DatVerzeTerm())})
          SendNetMessage(ServerMsgSocket.get(), n, {}, nullptr, &c);
      }
      return;
    case nmTermAdded:
      HandleTermAdded(c, m);
      return;
    case nmGlobParametry:
      HandleGlobParametry(m);
      return;
    default:
      break;
  }
  TTerminal* T = nullptr;
  FSezTerm->ZpracujNetMessage(m, T);
  if (T == nullptr) return;
  if (m.MsgNo() == nmBlokovano) {
    if (T->Blokovano() && T->Connected()) ShowOperationEnded(*T);
    if (T->Blokovano()) {
      ConnectSession(*T, false);
    } else if (T->Connected()) {
      ConnectSession(*T, true);
    }
  } else if (m.MsgNo() == nmTermDeleted) {
    if (T->Connected()) ShowOperationEnded(*T);
    ConnectSession(*T, false);
  }
}

void TVardexService::HandleTermAdded(TNetConnection& c, TNetMessage& m) {
  const TTermAdded added = ReadTermAdded(m);
  const int i = IndexOfDatabase(added.DBName);
  if (added.IP.empty() || added.IDRec < 1 || i < 0) return;
  TNetArgs forward;
  for (int k = 1; k <= m.ItemCount(); ++k) forward.emplace_back(m.ReadItem(k).AsString());
  SendNetMessage(ServerMsgSocket.get(), nmTermAdded, forward, AdmittedRoles(), &c);

  TDatabase& db = *FSezSQL[i];
  TTerminal* T = FSezTerm->getTermIP(added.IP, false);
  if (T != nullptr) {
    T->ReCreateForService(db.Pool.get(), added.IDRec, db.Name, db.GlobParametry);
    if (T->Connected()) ConnectSession(*T, true);
  } else {
    T = TTerminal::CreateForService(ServerMsgSocket.get(), FSezTerm.get(), X.get(), db.Pool.get(),
                                    added.IDRec, false, added.IP, db.Name, "", "",
                                    db.GlobParametry);
  }
  T->SetConnected(T->Connected());
}

void TVardexService::HandleGlobParametry(TNetMessage& m) {
  const TGlobParametry g = ReadGlobParametry(m);
  const int i = IndexOfDatabase(g.DBName);
  if (i < 0) return;
  FSezSQL[i]->GlobParametry = g.GlobParametry;
  for (int k = 0; k < FSezTerm->Count(); ++k) {
    TTerminal* T = FSezTerm->getTerm(k);
    if (!T->Deleted() && SameName(T->DBName(), g.DBName)) T->SetGlobalniParametry(g.GlobParametry);
  }
}

int TVardexService::IndexOfDatabase(const std::string& name) const {
  for (size_t i = 0; i < FSezSQL.size(); ++i) {
    if (SameName(FSezSQL[i]->Name, name)) return static_cast<int>(i);
  }
  return -1;
}

bool TVardexService::TrayManagerConnected() {
  if (!ServerMsgSocket) return false;
  for (TNetConnection* c : ServerMsgSocket->ActiveConnections()) {
    if (c->NetBuffer() != nullptr && c->NetBuffer()->Tag() == nrTrayManager) return true;
  }
  return false;
}

}  // namespace vardex
