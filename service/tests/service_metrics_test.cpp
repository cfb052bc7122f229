// The metrics page of the real service, with the session engine behind its hooks, a simulated
// terminal and the demo plant: checked by Prometheus' own promtool, its booking figures moved by
// exactly the bookings made; and a port flooded with bad, huge and slow requests that leaves the
// terminals and the management port served and serves a good request afterwards.
#include <cstdio>
#include <fstream>

#include "recording/sql/sql.h"
#include "service/session_hooks.h"
#include "service_fixture.h"

namespace vardex {
namespace {

using namespace servicetest;
using asio::ip::tcp;

uint16_t FreePort() {
  asio::io_context io;
  tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
  return a.local_endpoint().port();
}

// Everything the server sends to this request until it closes.
std::string Exchange(uint16_t port, const std::string& request) {
  asio::io_context io;
  tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  asio::error_code ec;
  asio::write(s, asio::buffer(request), ec);
  std::string all;
  std::array<char, 8192> buf;
  while (!ec) all.append(buf.data(), s.read_some(asio::buffer(buf), ec));
  return all;
}

// A figure of the page; NaN when it is not there.
double Figure(const std::string& page, const std::string& sample) {
  const std::string key = "\n" + sample + " ";
  const size_t at = ("\n" + page).find(key);
  if (at == std::string::npos) return std::nan("");
  return std::stod(page.substr(at + key.size() - 1));
}

class ServiceMetricsTest : public ServiceTest {
 protected:
  ServiceMetricsTest() : FEngine(CreateSessionHooks()) { FHooks = FEngine.get(); }

  void SetUp() override {
    ServiceTest::SetUp();
    FMetricsPort = FreePort();
  }

  std::string Scrape() {
    const std::string answer = Exchange(static_cast<uint16_t>(FMetricsPort),
                                        "GET /metrics HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
    const size_t body = answer.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : answer.substr(body + 4);
  }
  // promtool's verdict on the page: empty when it finds nothing wrong, its output otherwise.
  std::string Promtool(const std::string& page) {
    const std::string file = (FDir / "page.txt").string();
    std::ofstream(file) << page;
    std::string output;
    FILE* p = popen(("promtool check metrics < " + file + " 2>&1").c_str(), "r");
    if (p == nullptr) return "promtool cannot be run";
    std::array<char, 512> buf;
    while (fgets(buf.data(), buf.size(), p) != nullptr) output += buf.data();
    const int status = pclose(p);
    return status == 0 ? std::string()
                       : "promtool: " + output + "(status " + std::to_string(status) + ")";
  }
  bool TypeAndSee(const std::string& text, const std::string& then) {
    Terminal(0).Type(text);
    Terminal(0).Enter();
    return Shows(0, then);
  }
  // The demo worker 1001 logs in (at workplace 1 when asked) and sees his main menu, which
  // offers the start or the end of his operation.
  bool LogIn() {
    if (!Shows(0, "IHL") || !TypeAndSee("1001", "Nov")) return false;
    auto menu = [&](std::chrono::milliseconds wait) {
      return Terminal(0).WaitForText("1:Zah", wait) || Terminal(0).WaitForText("2:Uko", 0ms);
    };
    if (menu(2s)) return true;
    Terminal(0).Type("1");
    Terminal(0).Enter();
    for (auto until = std::chrono::steady_clock::now() + kWait;
         std::chrono::steady_clock::now() < until;) {
      if (menu(100ms)) return true;
    }
    return false;
  }
  std::string Rows() { return ::testing::PrintToString(Terminal(0).Rows()); }

  std::unique_ptr<TSessionHooks> FEngine;
};

TEST_F(ServiceMetricsTest, TheBookingFiguresMoveByExactlyTheBookingsMade) {
  PrepareDatabase({{"Lis 1"}}, true);
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  TServiceOptions options;
  options.MetricsLimits.MinRenderInterval = 0ms;  // every scrape sees the figures of its moment
  StartService(options);
  EXPECT_EQ(FService->MetricsPort(), FMetricsPort);
  ASSERT_TRUE(Shows(0, "IHL")) << Rows();
  TTestManager manager(FManagementPort);
  manager.Send(MsgIdentLocalManager());
  ASSERT_TRUE(manager.Sync(FIPs[0]));

  const std::string before = Scrape();
  EXPECT_EQ(Promtool(before), "");
  const std::string db = "{database=\"Vyroba\"}";
  EXPECT_EQ(Figure(before, "vardex_terminals" + db), 1);
  EXPECT_EQ(Figure(before, "vardex_terminals_connected" + db), 1);
  EXPECT_EQ(Figure(before, "vardex_terminals_blocked" + db), 0);
  EXPECT_EQ(Figure(before, "vardex_terminals_logged_in" + db), 0);
  EXPECT_EQ(Figure(before, "vardex_database_state{database=\"Vyroba\",state=\"connected\"}"), 1);
  EXPECT_EQ(Figure(before, "vardex_database_state{database=\"Vyroba\",state=\"failed\"}"), 0);
  EXPECT_EQ(Figure(before, "vardex_bookings_total{kind=\"start\"}"), 0);
  EXPECT_EQ(Figure(before, "vardex_booking_confirmation_to_result_seconds_count"), 0);
  EXPECT_EQ(Figure(before, "vardex_management_connections{role=\"local_manager\"}"), 1);
  EXPECT_EQ(Figure(before, "vardex_management_connections{role=\"unidentified\"}"), 0);

  // A start.
  ASSERT_TRUE(LogIn()) << Rows();
  EXPECT_EQ(Figure(Scrape(), "vardex_terminals_logged_in" + db), 1);
  Terminal(0).Button(1);
  ASSERT_TRUE(Shows(0, "OPERACE")) << Rows();
  Terminal(0).Scan("110");
  ASSERT_TRUE(Shows(0, "?")) << Rows();
  Terminal(0).Button(1);
  ASSERT_TRUE(Shows(0, "zah")) << Rows();

  // Its end, with five good pieces.
  ASSERT_TRUE(LogIn()) << Rows();
  Terminal(0).Button(2);
  ASSERT_TRUE(Shows(0, "UKON")) << Rows();
  ASSERT_TRUE(TypeAndSee("5", "ukon")) << Rows();

  // A start that the server refuses: its procedure is gone.
  ASSERT_TRUE(LogIn()) << Rows();
  Terminal(0).Button(1);
  ASSERT_TRUE(Shows(0, "OPERACE")) << Rows();
  Terminal(0).Scan("110");
  ASSERT_TRUE(Shows(0, "?")) << Rows();
  {
    TSQL sql;
    std::string error;
    ASSERT_TRUE(sql.OpenSQLServer("VardexTest", error, FServer, "Vyroba", FBackend->UserName(),
                                  FBackend->Password(), FBackend->NTAuthority()))
        << error;
    sql.ExecSQL("DROP PROCEDURE dbo.UP_ETH_ZahajeniOperace");
  }
  Terminal(0).Button(1);

  // The failure is counted before the service draws it; the page is read until it is there.
  std::string after;
  for (int i = 0; i < 300; ++i) {
    after = Scrape();
    if (Figure(after, "vardex_booking_confirmation_to_result_seconds_count") == 3) break;
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(Promtool(after), "");
  for (const auto& [kind, n] : std::vector<std::pair<std::string, int>>{{"start", 1},
                                                                        {"end", 1},
                                                                        {"downtime_start", 0},
                                                                        {"downtime_end", 0},
                                                                        {"cancel", 0},
                                                                        {"evidence", 0},
                                                                        {"cooperation", 0}})
    EXPECT_EQ(Figure(after, "vardex_bookings_total{kind=\"" + kind + "\"}"), n) << kind;
  EXPECT_EQ(Figure(after, "vardex_booking_failures_total{kind=\"start\",error=\"2812\"}"), 1);
  EXPECT_EQ(after.find("vardex_booking_failures_total{kind=\"end\""), std::string::npos);
  EXPECT_EQ(Figure(after, "vardex_booking_confirmation_to_result_seconds_count"), 3);
  EXPECT_EQ(Figure(after, "vardex_booking_confirmation_to_result_seconds_bucket{le=\"+Inf\"}"), 3);
  EXPECT_GT(Figure(after, "vardex_booking_confirmation_to_result_seconds_sum"), 0);
  // The results are held on the display for two seconds; that wait is not part of the figure.
  EXPECT_LT(Figure(after, "vardex_booking_confirmation_to_result_seconds_sum"), 6);
  EXPECT_GT(Figure(after, "vardex_terminal_frames_received_total"), 0);
  EXPECT_GT(Figure(after, "vardex_terminal_sent_bytes_total"),
            Figure(before, "vardex_terminal_sent_bytes_total"));
  EXPECT_GT(Figure(after, "vardex_db_pool_wait_seconds_count" + db), 0);
  EXPECT_EQ(Figure(after, "vardex_db_pool_waiting_threads" + db), 0);
  EXPECT_GT(Figure(after, "process_resident_memory_bytes"), 0);
}

TEST_F(ServiceMetricsTest, AFloodOnTheMetricsPortLeavesTerminalsAndManagersServed) {
  PrepareDatabase({{"Lis 1"}}, true);
  if (HasFatalFailure()) return;
  WriteSettings(15, "");
  TServiceOptions options;
  options.MetricsLimits = {
      .MaxConnections = 4, .MaxRequestBytes = 1024, .Timeout = 500ms, .MinRenderInterval = 1s};
  StartService(options);
  ASSERT_TRUE(Shows(0, "IHL")) << Rows();
  TTestManager manager(FManagementPort);
  manager.Send(MsgIdentLocalManager());

  // Peers that hold a connection and say nothing, or half a request, or a huge one; 1000 bad
  // requests on top, while the worker logs in and the manager asks for the terminals' state.
  std::vector<std::unique_ptr<tcp::socket>> idle;
  asio::io_context io;
  for (int i = 0; i < 8; ++i) {
    auto s = std::make_unique<tcp::socket>(io);
    s->connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(FMetricsPort)});
    if (i % 2 == 1) asio::write(*s, asio::buffer(std::string("GET /metr")));
    idle.push_back(std::move(s));
  }
  std::thread flood([&] {
    for (int i = 0; i < 1000; ++i) {
      const std::string bad[] = {"BREW /pot HTTP/1.1\r\n\r\n", "GET /metrics\r\n\r\n",
                                 std::string(3000, 'x'), "\r\n\r\n"};
      Exchange(static_cast<uint16_t>(FMetricsPort), bad[i % 4]);
    }
  });
  ASSERT_TRUE(LogIn()) << Rows();
  EXPECT_TRUE(manager.Sync(FIPs[0]));
  flood.join();
  idle.clear();

  // The flood is over: a good request is served (the slots come free as the server sees the
  // closes), and the terminal books as before.
  std::string status;
  for (int i = 0; i < 300 && status != "HTTP/1.1 200 OK"; ++i) {
    const std::string a =
        Exchange(static_cast<uint16_t>(FMetricsPort), "GET /metrics HTTP/1.1\r\n\r\n");
    status = a.substr(0, a.find("\r\n"));
    if (status != "HTTP/1.1 200 OK") std::this_thread::sleep_for(50ms);
  }
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  Terminal(0).Button(1);
  ASSERT_TRUE(Shows(0, "OPERACE")) << Rows();
  Terminal(0).Scan("110");
  ASSERT_TRUE(Shows(0, "?")) << Rows();
  Terminal(0).Button(1);
  ASSERT_TRUE(Shows(0, "zah")) << Rows();
  EXPECT_TRUE(manager.Sync(FIPs[0]));
}

TEST_F(ServiceMetricsTest, ABusyPortIsLoggedWhileTheTerminalsAreServed) {
  PrepareDatabase({{"Lis 1"}}, true);
  if (HasFatalFailure()) return;
  asio::io_context io;
  tcp::acceptor busy(io, {asio::ip::make_address("127.0.0.1"), 0});
  FMetricsPort = busy.local_endpoint().port();
  WriteSettings(15, "");
  StartService();
  EXPECT_EQ(FService->MetricsPort(), 0);
  EXPECT_TRUE(Shows(0, "IHL")) << Rows();
  EXPECT_TRUE(
      Contains(EventTexts(), "Vardexu se nepodařilo spustit metriky na adrese 127.0.0.1, portu " +
                                 std::to_string(FMetricsPort)));
}

}  // namespace
}  // namespace vardex
