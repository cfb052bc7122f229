// vardex-terminal: simulated data-collection terminals driven from standard input.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "termsim/shell.h"

// Every argument other than the help and port options is collected as a terminal spec. Nothing is
// built until all arguments are read, so the last "--port" applies to every terminal.
int main(int argc, char** argv) {
  using namespace termsim;
  std::vector<std::string> specs;
  int port = 1234;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << HelpText();
      return 0;
    }
    // When "--port" is the last argument it has no value, so it falls through as a spec and fails
    // later as a non-IPv4 address (exit 1).
    if (arg == "--port" && i + 1 < argc) {
      try {
        size_t used = 0;
        port = std::stoi(argv[++i], &used);
        // stoi accepts leading digits, so "80x" would parse as 80. Trailing characters,
        // non-numbers and overflow all set 0 so the range check rejects them.
        if (argv[i][used] != '\0') port = 0;
      } catch (const std::exception&) {
        port = 0;
      }
      if (port < 1 || port > 65535) {
        std::cerr << "vardex-terminal: bad port " << argv[i] << "\n";
        return 2;
      }
      continue;
    }
    specs.push_back(arg);
  }
  if (specs.empty()) {
    std::cerr << "vardex-terminal: no terminal address given (see --help)\n";
    return 2;
  }
  try {
    Simulator simulator;
    for (const std::string& spec : specs) {
      simulator.Add(ParseTerminalSpec(spec, static_cast<uint16_t>(port)));
    }
    CommandShell shell(simulator);
    std::string line;
    // The loop ends on "quit" or end of input. Each reply is flushed so a process driving standard
    // input sees it before sending the next line.
    while (!shell.quit() && std::getline(std::cin, line)) {
      std::cout << shell.Execute(line) << std::flush;
    }
  } catch (const std::exception& e) {
    std::cerr << "vardex-terminal: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
