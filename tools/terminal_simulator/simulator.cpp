/*
 * Runs one I/O context on a background thread, held alive by a work guard until destruction, and
 * keeps the terminals sharing it in a mutex-guarded list.
 */
#include "termsim/simulator.h"

namespace termsim {

Simulator::Simulator() : work_(asio::make_work_guard(io_)), thread_([this] { io_.run(); }) {}

Simulator::~Simulator() {
  work_.reset();
  io_.stop();
  thread_.join();
}

SimulatedTerminal& Simulator::Add(TerminalConfig config) {
  auto terminal = std::make_unique<SimulatedTerminal>(io_, std::move(config));
  // Start binds on the loop thread and rethrows failure here, so a failed terminal is never
  // stored.
  terminal->Start();
  std::lock_guard lock(mutex_);
  terminals_.push_back(std::move(terminal));
  return *terminals_.back();
}

SimulatedTerminal* Simulator::Find(const std::string& address) {
  std::lock_guard lock(mutex_);
  for (const auto& terminal : terminals_) {
    if (terminal->config().address == address) return terminal.get();
  }
  return nullptr;
}

std::vector<SimulatedTerminal*> Simulator::terminals() {
  std::lock_guard lock(mutex_);
  std::vector<SimulatedTerminal*> all;
  for (const auto& terminal : terminals_) all.push_back(terminal.get());
  return all;
}

}  // namespace termsim
