// Many simulated terminals in one process, served by one event loop thread.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <asio.hpp>

#include "termsim/terminal.h"

namespace termsim {

class Simulator {
 public:
  Simulator();
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // Creates a terminal and starts it listening; throws std::system_error when its address and
  // port cannot be bound.
  SimulatedTerminal& Add(TerminalConfig config);
  SimulatedTerminal* Find(const std::string& address);
  std::vector<SimulatedTerminal*> terminals();

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::mutex mutex_;  // guards terminals_
  std::vector<std::unique_ptr<SimulatedTerminal>> terminals_;
  std::thread thread_;
};

}  // namespace termsim
