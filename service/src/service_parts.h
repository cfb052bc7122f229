// The service's private pieces shared by its source files.
#pragma once

#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "recording/error_texts/sql_hlasky.h"
#include "recording/sql/multi_thread_sql.h"
#include "service/vardex_service.h"
#include "session/terminal.h"

namespace vardex {

struct TVardexService::TDatabase {
  enum TState { dsConnecting, dsConnected, dsFailed };
  std::string Name;
  std::unique_ptr<TMultiThreadSQL> Pool;
  std::string GlobParametry;  // the database's entry of FSezGlobParametru
  // Of the service's connection attempts.
  std::atomic<TState> State{dsConnecting};
};

// A timer of the service thread: enabled, it calls its handler once per interval until disabled.
// Used only on the service thread.
class TVardexService::TTimer {
 public:
  TTimer(asio::io_context& io, std::chrono::milliseconds interval, std::function<void()> handler)
      : FTimer(io), FInterval(interval), FHandler(std::move(handler)) {}

  bool Enabled() const { return FEnabled; }
  void SetInterval(std::chrono::milliseconds interval) { FInterval = interval; }
  // Enabling an enabled timer changes nothing, as with the platform's timers.
  void Enable() {
    if (FEnabled) return;
    FEnabled = true;
    Arm();
  }
  void Disable() {
    FEnabled = false;
    ++FGeneration;
    FTimer.cancel();
  }

 private:
  void Arm() {
    const uint64_t generation = ++FGeneration;
    FTimer.expires_after(FInterval);
    FTimer.async_wait([this, generation](const asio::error_code& ec) {
      if (ec || generation != FGeneration || !FEnabled) return;
      FHandler();
      if (FEnabled && generation == FGeneration) Arm();
    });
  }

  asio::steady_timer FTimer;
  std::chrono::milliseconds FInterval;
  std::function<void()> FHandler;
  bool FEnabled = false;
  uint64_t FGeneration = 0;
};

// A remote login's answer or refusal that waits out its pause, on the service thread.
struct TVardexService::TLoginWait {
  TLoginWait(asio::io_context& io, uint64_t number) : Timer(io), Number(number) {}
  asio::steady_timer Timer;
  uint64_t Number;
};

// Counts a handler invocation for as long as it runs; the stop sequence waits for the count.
class TVardexService::THandlerScope {
 public:
  explicit THandlerScope(TVardexService& s) : FService(s), FEntered(s.EnterHandler()) {}
  ~THandlerScope() {
    if (FEntered) FService.ChangeWorkingCounter(-1);
  }
  explicit operator bool() const { return FEntered; }

 private:
  TVardexService& FService;
  bool FEntered;
};

// The terminal as the error texts need it.
class TTerminalTexts : public ISQLHlaskaTerminal {
 public:
  explicit TTerminalTexts(const TTerminal& T) : FT(T) {}
  int PocetRadku() const override { return FT.PocetRadku(); }
  std::string WordWrap(const std::string& text) const override {
    return FT.SWordWrap(text, true, kCelaSirka, false);
  }
  std::string Center(const std::string& text) const override {
    return FT.SCenter(text, kCelaSirka);
  }

 private:
  const TTerminal& FT;
};

}  // namespace vardex
