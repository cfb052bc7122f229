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
  FLoginWaits.erase(&c);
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

// The listener makes room for every new connection at the cost of the crowded address's own;
// once per episode the administrator learns who fills it.
void TVardexService::ServerMsgSocketCrowded(const std::string& address, size_t connections) {
  ReportError("Z adresy " + address + " je otevřeno " + std::to_string(connections) +
                  " spojení se správou Vardexu, nejvíc, kolik je dovoleno. Každé další spojení "
                  "zavírá to z nich, které je nejdéle nečinné.",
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
  if (FLoginWaits.count(&c) != 0) return;  // one remote login at a time per connection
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
        JudgeRemoteLogin(c, m.ReadItem(1).AsString());
      }
      break;
    default:
      break;  // dropped without answer
  }
}

void TVardexService::JudgeRemoteLogin(TNetConnection& c, const std::string& answer) {
  TNetSocketBuffer* buffer = c.NetBuffer();
  if (buffer == nullptr) return;
  const std::string address = c.RemoteAddress();
  const auto now = TRemoteLoginGuard::TClock::now();
  // After repeated wrong answers from the address, the next one waits for their pause.
  if (const auto at = FLoginGuard.JudgeAt(address, now); at > now) {
    LaterOnConnection(c, at, [this, &c, answer] { JudgeRemoteLogin(c, answer); });
    return;
  }
  const std::string offered = Unscramble(LoginKey(*buffer), answer);
  // No built-in password: without a configured one every answer is refused.
  if (PasswordMatches(FSettings.FHesloVzdaleneSpravy, offered)) {
    FLoginGuard.Right(address);
    buffer->SetTag(nrRemoteManager);
    SendNetMessage(ServerMsgSocket.get(),
                   MsgLoginAccepted(FSettings.FServer, FSettings.FPomSezDB, FSettings.FLogin,
                                    Scramble(kTransferKey, FSettings.FPassw)),
                   {}, nullptr, &c);
    return;
  }
  const TRemoteLoginGuard::TWrong wrong = FLoginGuard.Wrong(address, now);
  if (wrong.StartsEpisode) {
    ReportError("Z adresy " + address + " přišlo " + std::to_string(wrong.Count) +
                    "x chybné heslo vzdálené správy. Další pokusy z této adresy Vardex odmítá se "
                    "zpožděním a spojení po nich ukončuje.",
                false);
  }
  if (!wrong.EndsConnection) {
    SendNetMessage(ServerMsgSocket.get(), MsgLoginRefused(), {}, nullptr, &c);
    return;
  }
  LaterOnConnection(c, wrong.ReplyAt, [this, &c] {
    SendNetMessage(ServerMsgSocket.get(), MsgLoginRefused(), {}, nullptr, &c);
    ServerMsgSocket->CloseWhenSent(c);
  });
}

void TVardexService::LaterOnConnection(TNetConnection& c, std::chrono::steady_clock::time_point at,
                                       std::function<void()> work) {
  auto wait = std::make_unique<TLoginWait>(*FIo, ++FLoginWaitCount);
  wait->Timer.expires_at(at);
  wait->Timer.async_wait(
      [this, &c, number = wait->Number, work = std::move(work)](const asio::error_code& ec) {
        // The connection may have gone, and another taken its place, since the wait began.
        const auto found = FLoginWaits.find(&c);
        if (ec || found == FLoginWaits.end() || found->second->Number != number) return;
        FLoginWaits.erase(found);
        THandlerScope scope(*this);
        if (!scope || !ServerMsgSocket) return;
        try {
          work();
        } catch (...) {
          // As with a message that cannot be handled: the connection stays as it is.
        }
      });
  FLoginWaits[&c] = std::move(wait);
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
