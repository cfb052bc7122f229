// The service's figures for Prometheus. The page is made on the metrics listener's own thread
// from what the terminals, sessions, pools and the control count for themselves: atomics read
// without a lock, apart from the terminal list's lock for one pass over the records and each
// pool's lock for a moment, never one inside the other.
#include <map>

#include "management/asio_net_server.h"
#include "management/catalogue.h"
#include "metrics/exposition.h"
#include "metrics/process_figures.h"
#include "service_parts.h"
#include "terminal_binding/ventra.h"

namespace vardex {
namespace {

// Indexed by booking kind, so the order must follow the kinds counted in TBookingStats;
// kBookingKinds sizes both this array and the loops over it.
constexpr const char* kBookingKindNames[kBookingKinds] = {
    "start", "end", "downtime_start", "downtime_end", "cancel", "evidence", "cooperation"};
// Indexed like FManagers: slot 0 counts connections without an admitted role, and each admitted
// role is counted in the slot equal to its tag value.
constexpr const char* kRoleNames[] = {"unidentified", "tray_manager", "local_manager",
                                      "remote_manager"};

// Per-database tallies of one pass over the terminal list; the bools of a terminal are added as 0
// or 1.
struct TTerminalCounts {
  int Listed = 0, Connected = 0, Blocked = 0, LoggedIn = 0;
};

}  // namespace

void TVardexService::StartMetrics() {
  const int port = FSettings.FMetrikyPort;
  // Port 0 leaves metrics off without a log entry.
  if (port == 0) return;
  try {
    // An out-of-range port is thrown into the same catch as a failed listener, so both are logged
    // the same way and the service goes on.
    if (port < 0 || port > 65535) throw std::out_of_range("Port musí být v rozsahu 1 až 65535.");
    FMetrics = std::make_unique<TMetricsHttpServer>(
        FSettings.FMetrikyAdresa, static_cast<uint16_t>(port), [this] { return MetricsPage(); },
        FOptions.MetricsLimits);
    // Kept as the listener reports it, so the actual bound port can be read back.
    FMetricsPort = FMetrics->LocalPort();
  } catch (const std::exception& e) {
    // The terminals are served without it.
    ReportError("Vardexu se nepodařilo spustit metriky na adrese " + FSettings.FMetrikyAdresa +
                    ", portu " + std::to_string(port) + ".\r" + e.what(),
                false);
  }
}

// Recounts every active connection by role from scratch. The leaving connection is skipped because
// the disconnect handler calls this while that connection may still be among the active ones.
void TVardexService::CountManagers(const TNetConnection* leaving) {
  std::array<int, 4> counts{};
  if (ServerMsgSocket) {
    for (TNetConnection* c : ServerMsgSocket->ActiveConnections()) {
      if (c == leaving) continue;
      const int32_t tag = c->NetBuffer() != nullptr ? c->NetBuffer()->Tag() : nrNone;
      // A missing buffer or a tag that is not an admitted role counts as unidentified.
      ++counts[IsAdmittedRole(tag) ? static_cast<size_t>(tag) : 0];
    }
  }
  // Copied slot by slot so the metrics thread reads finished counts, never a half-built tally.
  for (size_t i = 0; i < counts.size(); ++i) FManagers[i] = counts[i];
}

std::string TVardexService::MetricsPage() {
  TExposition out;

  std::map<std::string, TTerminalCounts> terminals;
  // Every configured database gets an entry first, so one with no terminals still shows zeros
  // instead of vanishing from the page.
  for (const auto& db : FSezSQL) terminals[db->Name];
  {
    // The list's lock is held only for this pass; the samples are written from the copies after it
    // is released.
    std::lock_guard list(*FSezTerm);
    for (int i = 0; i < FSezTerm->Count(); ++i) {
      const TTerminal* T = FSezTerm->getTerm(i);
      if (T->Deleted()) continue;
      TTerminalCounts& c = terminals[T->DBName()];
      ++c.Listed;
      c.Connected += T->Connected();
      c.Blocked += T->Blokovano();
      c.LoggedIn += T->WorkerLoggedIn();
    }
  }
  // Member pointers let one loop write each figure's header once and then one sample per database;
  // terminalHelp must stay in the same order.
  const std::pair<const char*, int TTerminalCounts::*> terminalFigures[] = {
      {"vardex_terminals", &TTerminalCounts::Listed},
      {"vardex_terminals_connected", &TTerminalCounts::Connected},
      {"vardex_terminals_blocked", &TTerminalCounts::Blocked},
      {"vardex_terminals_logged_in", &TTerminalCounts::LoggedIn}};
  const char* terminalHelp[] = {"Terminals in the database's terminal list.",
                                "Listed terminals connected now.", "Listed terminals blocked.",
                                "Listed terminals whose session has a worker logged in."};
  for (size_t f = 0; f < std::size(terminalFigures); ++f) {
    out.Gauge(terminalFigures[f].first, terminalHelp[f]);
    for (const auto& [db, c] : terminals)
      out.Sample(terminalFigures[f].first, {{"database", db}}, c.*terminalFigures[f].second);
  }

  // Counters kept by the terminals themselves; read here without a lock.
  const TBookingStats& bookings = FSezTerm->Bookings();
  out.Counter("vardex_bookings_total", "Bookings written, by the dialog they were confirmed in.");
  for (size_t k = 0; k < kBookingKinds; ++k)
    out.Sample("vardex_bookings_total", {{"kind", kBookingKindNames[k]}},
               static_cast<double>(bookings.Booked[k].Value()));
  out.Counter("vardex_booking_failures_total",
              "Bookings that failed, by the server's error number (-1: not the server's).");
  for (size_t k = 0; k < kBookingKinds; ++k) {
    bookings.Failed[k].ForEach([&](int32_t number, uint64_t count) {
      out.Sample("vardex_booking_failures_total",
                 {{"kind", kBookingKindNames[k]}, {"error", std::to_string(number)}},
                 static_cast<double>(count));
    });
    // Failures under error numbers not tracked one by one are summed as "other", and this sample
    // appears only when that sum is above zero.
    if (const uint64_t other = bookings.Failed[k].Other(); other > 0)
      out.Sample("vardex_booking_failures_total",
                 {{"kind", kBookingKindNames[k]}, {"error", "other"}}, static_cast<double>(other));
  }
  out.Histogram("vardex_booking_confirmation_to_result_seconds",
                "Time from a worker's confirmation to the booking's result on the display.");
  out.Sample("vardex_booking_confirmation_to_result_seconds", {},
             bookings.ConfirmationToResult.Snapshot());

  // Each pool's figures are taken once, under its lock for a moment, before anything is written,
  // so all four pool gauges of a database come from one reading.
  std::vector<std::pair<const TDatabase*, TMultiThreadSQL::TFigures>> pools;
  for (const auto& db : FSezSQL) pools.emplace_back(db.get(), db->Pool->Figures());
  out.Gauge("vardex_database_state",
            "The service's connection to the database: 1 for its current state.");
  for (const auto& [db, f] : pools) {
    TDatabase::TState state = db->State;
    // A database marked connected whose pool's last open failed is shown as failed.
    if (state == TDatabase::dsConnected && f.LastOpenFailed) state = TDatabase::dsFailed;
    const std::pair<const char*, TDatabase::TState> states[] = {
        {"connecting", TDatabase::dsConnecting},
        {"connected", TDatabase::dsConnected},
        {"failed", TDatabase::dsFailed}};
    // One sample per state, 1 for the current state and 0 for the others; a connecting database
    // gives connecting 1, connected 0, failed 0.
    for (const auto& [name, s] : states)
      out.Sample("vardex_database_state", {{"database", db->Name}, {"state", name}}, state == s);
  }
  const std::pair<const char*, int TMultiThreadSQL::TFigures::*> poolFigures[] = {
      {"vardex_db_pool_connections", &TMultiThreadSQL::TFigures::Size},
      {"vardex_db_pool_connections_open", &TMultiThreadSQL::TFigures::Open},
      {"vardex_db_pool_connections_in_use", &TMultiThreadSQL::TFigures::InUse},
      {"vardex_db_pool_waiting_threads", &TMultiThreadSQL::TFigures::Waiting}};
  const char* poolHelp[] = {"Connections the database's pool may hold.",
                            "Connections of the pool open now.",
                            "Connections of the pool borrowed by a thread now.",
                            "Threads waiting for a connection of the pool now."};
  for (size_t f = 0; f < std::size(poolFigures); ++f) {
    out.Gauge(poolFigures[f].first, poolHelp[f]);
    for (const auto& [db, figures] : pools)
      out.Sample(poolFigures[f].first, {{"database", db->Name}}, figures.*poolFigures[f].second);
  }
  out.Histogram("vardex_db_pool_wait_seconds",
                "Time a thread waited for a connection of the pool.");
  for (const auto& db : FSezSQL)
    out.Sample("vardex_db_pool_wait_seconds", {{"database", db->Name}},
               db->Pool->WaitTimes().Snapshot());
  out.Counter("vardex_db_pool_reconnects_total",
              "Connections of the pool opened again after they had been closed or lost.");
  for (const auto& db : FSezSQL)
    out.Sample("vardex_db_pool_reconnects_total", {{"database", db->Name}},
               static_cast<double>(db->Pool->Reconnects()));

  out.Gauge("vardex_management_connections", "Management connections by the role of the peer.");
  // One sample per role slot, unidentified included.
  for (size_t r = 0; r < FManagers.size(); ++r)
    out.Sample("vardex_management_connections", {{"role", kRoleNames[r]}}, FManagers[r]);

  // Without a control, for example after a refused configuration, the traffic counters read zero.
  const TVentraTraffic t = X ? X->Traffic() : TVentraTraffic{};
  const std::tuple<const char*, const char*, uint64_t> traffic[] = {
      {"vardex_terminal_frames_received_total", "Frames taken from the terminals.", t.FramesIn},
      {"vardex_terminal_frames_sent_total", "Frames sent to the terminals, resent ones included.",
       t.FramesOut},
      {"vardex_terminal_received_bytes_total", "Bytes read from the terminals.", t.BytesIn},
      {"vardex_terminal_sent_bytes_total", "Bytes written to the terminals.", t.BytesOut},
      {"vardex_terminal_frames_resent_total",
       "Frames sent again, at a terminal's request or after it resumed.", t.Resent},
      {"vardex_terminal_gap_requests_total",
       "Frames missing in a terminal's numbering that were asked for again.", t.GapRequests}};
  for (const auto& [name, help, value] : traffic) {
    out.Counter(name, help);
    out.Sample(name, {}, static_cast<double>(value));
  }

  // Process-wide figures are appended after the service's own.
  WriteProcessFigures(out);
  return out.Text();
}

}  // namespace vardex
