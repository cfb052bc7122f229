// The text interface of vardex-terminal: terminal specifications on the command line and one
// command per input line, answered on output.
#pragma once

#include <cstdint>
#include <string>

#include "termsim/simulator.h"

namespace termsim {

// "ADDRESS[,id=ID][,name=NAME][,display=graphic|text][,model=MODEL]"; throws
// std::invalid_argument with the reason.
TerminalConfig ParseTerminalSpec(const std::string& spec, uint16_t port);

std::string HelpText();

class CommandShell {
 public:
  explicit CommandShell(Simulator& simulator) : simulator_(simulator) {}

  // Runs one command line and answers what to print: whole lines, each ending in '\n'.
  std::string Execute(const std::string& line);
  bool quit() const { return quit_; }

 private:
  Simulator& simulator_;
  bool quit_ = false;
};

}  // namespace termsim
