// Bookings through ODBC to vardex-localdb-server while the link fails: a relay between the pool
// and the server loses the reply to a chosen batch and closes both sides, and the server is
// restarted again and again under a low descriptor limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "localdb_plant.h"

namespace vardex::testing {
namespace {

// A TCP relay on 127.0.0.1. Armed with a text, it passes the next request that holds the text
// (as the UTF-16 of a TDS batch) on to the server, swallows the server's reply to it and closes
// both sides: a network that fails just after the server did the work.
class TRelay {
 public:
  explicit TRelay(int aCilPort) : FCilPort(aCilPort) {
    FListen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = Adresa(0);
    if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(FListen, 16) != 0)
      throw std::runtime_error("relay: no listening socket");
    socklen_t n = sizeof a;
    ::getsockname(FListen, reinterpret_cast<sockaddr*>(&a), &n);
    FPort = ntohs(a.sin_port);
    FPrijem = std::thread([this] { Prijimej(); });
  }
  ~TRelay() {
    FKonec = true;
    FPrijem.join();
    std::lock_guard<std::mutex> g(FLock);
    for (auto& t : FSpojeni) t.join();
    ::close(FListen);
  }

  std::string Server() const { return "127.0.0.1," + std::to_string(FPort); }
  void ZtratOdpovedNa(const std::string& text) {
    std::lock_guard<std::mutex> g(FLock);
    FZnacka.clear();
    for (char c : text) FZnacka += {c, '\0'};
  }
  int Ztraceno() const { return FZtraceno; }

 private:
  static sockaddr_in Adresa(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
  }

  // Whether the request holds the armed text; disarms when it does.
  bool Zasazen(const char* data, size_t n) {
    std::lock_guard<std::mutex> g(FLock);
    if (FZnacka.empty() || std::string_view(data, n).find(FZnacka) == std::string_view::npos)
      return false;
    FZnacka.clear();
    return true;
  }

  void Prijimej() {
    while (!FKonec) {
      pollfd p{FListen, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int klient = ::accept(FListen, nullptr, nullptr);
      if (klient < 0) continue;
      const int server = ::socket(AF_INET, SOCK_STREAM, 0);
      sockaddr_in a = Adresa(FCilPort);
      if (::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(server);
        ::close(klient);
        continue;
      }
      std::lock_guard<std::mutex> g(FLock);
      FSpojeni.emplace_back([this, klient, server] { Preposilej(klient, server); });
    }
  }

  void Preposilej(int klient, int server) {
    bool ztratit = false;
    char buf[65536];
    while (!FKonec) {
      pollfd p[2] = {{klient, POLLIN, 0}, {server, POLLIN, 0}};
      if (::poll(p, 2, 50) <= 0) continue;
      if (p[0].revents) {
        const ssize_t n = ::read(klient, buf, sizeof buf);
        if (n <= 0) break;
        ztratit = ztratit || Zasazen(buf, static_cast<size_t>(n));
        if (::send(server, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
      }
      if (p[1].revents) {
        const ssize_t n = ::read(server, buf, sizeof buf);
        if (n <= 0) break;
        if (ztratit) {
          ++FZtraceno;
          break;
        }
        if (::send(klient, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) break;
      }
    }
    ::close(klient);
    ::close(server);
  }

  int FCilPort;
  int FListen = -1;
  int FPort = 0;
  std::atomic<bool> FKonec{false};
  std::atomic<int> FZtraceno{0};
  std::mutex FLock;
  std::string FZnacka;                // under FLock
  std::vector<std::thread> FSpojeni;  // under FLock
  std::thread FPrijem;
};

int PortServeru(const std::string& server) {
  return std::stoi(server.substr(server.rfind(',') + 1));
}

class LinkLossTest : public TLocalDBPlant {
 protected:
  TSQLBackend Backend() const override { return TSQLBackend::Odbc; }

  // The operations on a pool that reaches the server through the relay.
  void PresRelay() {
    FRelay = std::make_unique<TRelay>(PortServeru(Server()));
    E.reset();
    Pool = std::make_unique<TMultiThreadSQL>(2);
    std::string chyba;
    ASSERT_TRUE(Pool->OpenSQLServer("VardexTest", chyba, FRelay->Server(), "Vyroba",
                                    FBackend->UserName(), FBackend->Password(), false))
        << chyba;
    E = std::make_unique<TEvidence>(*Pool, Terminal, Stav, Odezva);
  }
  bool Ukazano(const std::string& text) const {
    for (const auto& i : Odezva.Info) {
      if (i.Text == text) return true;
    }
    return false;
  }
  // Counts on a connection of its own, past the relay.
  int64_t Primo(const std::string& dotaz) {
    TSQL sql;
    std::string chyba;
    EXPECT_TRUE(FBackend->Open(sql, "Vyroba", chyba)) << chyba;
    int64_t v = -1;
    sql.SELECT(dotaz, {&v});
    return v;
  }
  int64_t Spusteno(int64_t zam) {
    return Primo("SELECT COUNT(*) FROM Norvik_TermETH WHERE Akce=10 AND IDZam=" +
                 std::to_string(zam));
  }

  void TearDown() override {
    E.reset();
    Pool.reset();
    FRelay.reset();
    TLocalDBPlant::TearDown();
  }

  std::unique_ptr<TRelay> FRelay;
};

// The reply to the commit is lost after the server committed: the booking stands once, the
// worker is told it is recorded, and the next booking on the pool goes through as usual.
TEST_F(LinkLossTest, ALostReplyToTheCommitLeavesOneBookingThatTheWorkerSeesRecorded) {
  PresRelay();
  Prihlas(1, 1);
  Nacti("110");
  FRelay->ZtratOdpovedNa("COMMIT TRAN");
  EXPECT_TRUE(E->ZahajeniOper_Save());
  EXPECT_EQ(FRelay->Ztraceno(), 1);
  EXPECT_TRUE(Ukazano("\rOperace byla zahájena."));
  EXPECT_EQ(Odezva.PopisStavu, "Úspěšně zaevidováno.");
  EXPECT_EQ(Spusteno(1), 1);

  // The end of it, with the reply to its commit lost as well: one end row, one wage record.
  Nacti("110", TTypCteniOperace::tcEdit);
  Stav.DA.Operace(0).KusyDobre = 4;
  FRelay->ZtratOdpovedNa("COMMIT TRAN");
  Odezva.Info.clear();
  EXPECT_TRUE(E->UkonceniOper_Save());
  EXPECT_EQ(FRelay->Ztraceno(), 2);
  EXPECT_TRUE(Ukazano("\rOperace byla ukončena."));
  EXPECT_EQ(Primo("SELECT COUNT(*) FROM Norvik_TermETH WHERE Akce=11 AND IDZam=1"), 1);
  EXPECT_EQ(Primo("SELECT COUNT(*) FROM TabPrikazMzdyAZmetky WHERE IDZam=1"), 1);
  EXPECT_GT(Stav.DA.Operace(0).IDMzdy, 0);

  Prihlas(2, 1);
  Nacti("120");
  EXPECT_TRUE(E->ZahajeniOper_Save());
  EXPECT_EQ(Spusteno(2), 1);
}

// The reply to the booking batch itself is lost: the server rolls the open transaction back with
// the link, the worker sees the failure, nothing is recorded, and booking again records once.
TEST_F(LinkLossTest, ALostReplyInsideTheBookingRecordsNothingAndTheWorkerSeesTheFailure) {
  PresRelay();
  for (const char* davka : {"UP_ETH_ZahajeniOperace", "Norvik_TermETH_Zaznamy"}) {
    SCOPED_TRACE(davka);
    Prihlas(3, 1);
    Nacti("110");
    FRelay->ZtratOdpovedNa(davka);
    EXPECT_THROW(E->ZahajeniOper_Save(), ESQLServerError);
    EXPECT_EQ(Spusteno(3), 0);
  }
  EXPECT_EQ(FRelay->Ztraceno(), 2);
  Nacti("110");
  EXPECT_TRUE(E->ZahajeniOper_Save());
  EXPECT_EQ(Spusteno(3), 1);
}

int PocetDeskriptoru() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Lowers this process's descriptor limit for a scope.
class TMezDeskriptoru {
 public:
  explicit TMezDeskriptoru(rlim_t mez) {
    ::getrlimit(RLIMIT_NOFILE, &FPuvodni);
    rlimit r = FPuvodni;
    r.rlim_cur = mez;
    ::setrlimit(RLIMIT_NOFILE, &r);
  }
  ~TMezDeskriptoru() { ::setrlimit(RLIMIT_NOFILE, &FPuvodni); }

 private:
  rlimit FPuvodni{};
};

// The server goes away 50 times, killed or stopped in turn, while both pool connections are
// open: every dropped connection gives back what it held, and after each restart a start and an
// end are booked.
TEST_F(LinkLossTest, RestartsOfTheServerLeakNoDescriptorAndBookingsGoOn) {
  Prihlas(4, 1);
  // Both connections of the pool are open before each outage.
  auto obeSpojeni = [&] {
    TSQLLease drzi(*Pool, "drzi");
    std::thread([&] { ServerNow(*Pool); }).join();
  };
  obeSpojeni();
  const int zaklad = PocetDeskriptoru();
  // Room for what the test itself opens now and then, far less than 50 restarts would leak.
  TMezDeskriptoru mez(static_cast<rlim_t>(zaklad + 24));
  int poPrvnim = 0;
  for (int i = 0; i < 50; ++i) {
    SCOPED_TRACE(i);
    if (i % 2 == 0)
      FBackend->Kill();
    else
      FBackend->Stop();
    FBackend->Start();
    Nacti("110");
    ASSERT_TRUE(E->ZahajeniOper_Save());
    Nacti("110", TTypCteniOperace::tcEdit);
    Stav.DA.Operace(0).KusyDobre = 1;
    ASSERT_TRUE(E->UkonceniOper_Save());
    obeSpojeni();
    if (i == 0) poPrvnim = PocetDeskriptoru();
    ASSERT_LE(PocetDeskriptoru(), poPrvnim);
  }
  EXPECT_EQ(Spusteno(4), 50);
  EXPECT_EQ(Primo("SELECT COUNT(*) FROM Norvik_TermETH WHERE Akce=11 AND IDZam=4"), 50);
}

}  // namespace
}  // namespace vardex::testing
