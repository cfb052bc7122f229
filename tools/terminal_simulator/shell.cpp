/*
 * Turns command-line terminal specs into TerminalConfig values and runs one text command per line
 * against the simulated terminals. ParseTerminalSpec checks the address and applies
 * comma-separated options, and HelpText documents both forms. CommandShell::Execute chooses a
 * terminal by an optional "@ADDRESS " prefix or takes the first one, then passes the command to
 * that SimulatedTerminal. It turns every outcome, thrown exceptions included, into a single reply
 * ending in a newline. "quit" only sets a flag that the caller's read loop checks.
 */
#include "termsim/shell.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <stdexcept>

namespace termsim {
namespace {

// The whole text must be consumed, so an empty string, " 5", "+5" or "12x" fails, and so does a
// value out of int range.
bool ParseInt(const std::string& text, int& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size();
}

// Exactly twelve hexadecimal digits, in either case.
bool IsHexId(const std::string& id) {
  if (id.size() != 12) return false;
  for (char c : id) {
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

}  // namespace

TerminalConfig ParseTerminalSpec(const std::string& spec, uint16_t port) {
  TerminalConfig config;
  config.port = port;
  // The address is everything before the first comma. With no comma, substr takes the whole spec
  // and the loop below does not run.
  size_t comma = spec.find(',');
  config.address = spec.substr(0, comma);
  std::error_code ec;
  // The error_code overload reports a bad address without throwing; the parsed value is discarded
  // because only the string is kept.
  asio::ip::make_address_v4(config.address, ec);
  if (ec) throw std::invalid_argument("not an IPv4 address: " + config.address);
  while (comma != std::string::npos) {
    size_t next = spec.find(',', comma + 1);
    std::string option =
        spec.substr(comma + 1, next == std::string::npos ? next : next - comma - 1);
    comma = next;
    size_t equals = option.find('=');
    std::string key = option.substr(0, equals);
    // An option without '=' gets an empty value, so "name" fails as empty and "id" fails the digit
    // check. A trailing or doubled comma yields an empty key, which reaches the "bad option"
    // error. A repeated key overrides the earlier one.
    std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
    if (key == "id") {
      if (!IsHexId(value)) throw std::invalid_argument("id must be 12 hexadecimal digits");
      config.id = value;
    } else if (key == "name") {
      if (value.empty()) throw std::invalid_argument("empty name");
      config.name = value;
    } else if (key == "display" && (value == "graphic" || value == "text")) {
      config.display = value == "graphic" ? DisplayKind::kGraphic : DisplayKind::kText;
    } else if (key == "model" && !value.empty() && value.find('\r') == std::string::npos) {
      config.model = value;
    } else {
      throw std::invalid_argument("bad option: " + option);
    }
  }
  return config;
}

std::string HelpText() {
  return R"(Usage: vardex-terminal [--port N] ADDRESS[,OPTION...] ...

Simulated data-collection terminals. Each ADDRESS (an IPv4 address, normally a loopback address
127.x.y.z) becomes one terminal listening on that address and the terminal port (default 1234).
The terminal server connects to it as to a real terminal; the terminal greets with its identifier,
name, firmware version and date, reports its model and display, and shows forms, change sets,
display text and display commands on a display of text rows: 8 rows of 21 columns on the graphic
display (5x16 or 4x14 with fonts 1 and 2), 4 rows of 20 columns on the character display. Edit
boxes show their text padded with '_'. Texts travel in the terminal code page (Windows-1250, or the
one VARDEX_TERMINAL_CODEPAGE names) and are shown and typed as UTF-8.

Options of a terminal, after its address, separated by commas:
  id=ID                 12 hexadecimal digits (default 020000 and the address's last three bytes)
  name=NAME             the name sent with the greeting (default "SIM " and the address)
  display=graphic|text  128x64 graphic display (default) or 4x20 character display
  model=MODEL           the model name reported (default TRV04; TRV05 takes large frames)

Commands, one per line on standard input. With several terminals a command may begin with
"@ADDRESS " to name its terminal; without it the first terminal is meant. Every command answers
"ok" or "error: REASON" on standard output unless it prints something else.
  type TEXT          TEXT into the active edit box (or choose a combo-box item by number or text)
  enter              confirm the active element (or what the form binds to the Enter key)
  key N              press the key with code N (bound keyboard commands first; 8 deletes a
                     character, 13 is Enter, printable codes type into the edit box)
  button N           press the button whose result code is N
  scan TEXT          a bar code: TEXT replaces the active edit box's text and is confirmed
  screen             print every display row between '|' marks, then a line "."
  wait TEXT SECONDS  print "ok" once TEXT is on the display, "timeout" if not within SECONDS
  drop               connection lost: the terminal closes the connection and stops listening
  restore            the terminal listens again and resumes where it left off (greeting "I")
  fresh              the terminal starts afresh: screen, numbering and queues reset (greeting "F")
  quit               end the program (also at the end of input)

Submitting a form sends the form data: the result code (a button's result code, the index of a
keyboard command, or 64 plus the position of the confirmed edit box or combo box) and the fields
separated by CR: the time stamp in seconds since 1970, then the text of every edit box and the
chosen item of every combo box, in order.

Options:
  --port N   the terminal port, 1 to 65535 (default 1234)
  --help     this text
)";
}

std::string CommandShell::Execute(const std::string& input) {
  std::string line = input;
  // A trailing CR is stripped so input with CR LF line ends gives the same commands.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  try {
    SimulatedTerminal* terminal = nullptr;
    if (!line.empty() && line[0] == '@') {
      size_t space = line.find(' ');
      // The address ends at the first space. A line that is only "@ADDRESS" leaves an empty
      // command and gets "error: empty command".
      std::string address = line.substr(1, space == std::string::npos ? space : space - 1);
      terminal = simulator_.Find(address);
      if (terminal == nullptr) return "error: no terminal " + address + "\n";
      line = space == std::string::npos ? "" : line.substr(space + 1);
    } else {
      std::vector<SimulatedTerminal*> all = simulator_.terminals();
      if (!all.empty()) terminal = all.front();
    }
    size_t space = line.find(' ');
    std::string command = line.substr(0, space);
    std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    // "quit" is accepted before the terminal check, with or without arguments.
    if (command == "quit") {
      quit_ = true;
      return "ok\n";
    }
    if (command.empty()) return "error: empty command\n";
    if (terminal == nullptr) return "error: no terminal\n";
    int number = 0;
    // "type" and "scan" need the space but keep everything after it, spaces included. "type "
    // passes an empty text.
    if (command == "type" && space != std::string::npos) {
      terminal->Type(rest);
    } else if (command == "scan" && space != std::string::npos) {
      terminal->Scan(rest);
    } else if (command == "enter" && rest.empty()) {
      terminal->Enter();
    } else if (command == "key" && ParseInt(rest, number) && number > 0 && number < 256) {
      terminal->Key(number);
    } else if (command == "button" && ParseInt(rest, number) && number >= 0 && number < 32) {
      terminal->Button(number);
    } else if (command == "screen" && rest.empty()) {
      std::string out;
      // Rows are framed by '|' so trailing spaces stay visible, and "." marks the end of the
      // listing.
      for (const std::string& row : terminal->Rows()) out += "|" + row + "|\n";
      return out + ".\n";
    } else if (command == "wait") {
      // TEXT is everything before the last space, so it may contain spaces. For example, "wait
      // Enter code 2.5" waits 2500 ms for "Enter code".
      size_t last = rest.rfind(' ');
      double seconds = -1;
      if (last != std::string::npos) {
        try {
          size_t used = 0;
          seconds = std::stod(rest.substr(last + 1), &used);
          // stod must use the whole tail, so "2s" is rejected.
          if (used != rest.size() - last - 1) seconds = -1;
        } catch (const std::exception&) {
          seconds = -1;
        }
      }
      // A last space at position 0 means an empty TEXT. The negated range test also rejects NaN.
      // Durations above 86400 seconds are refused.
      if (last == 0 || last == std::string::npos || !(seconds >= 0 && seconds <= 86400)) {
        return "error: usage: wait TEXT SECONDS\n";
      }
      // Fractions below a millisecond are truncated, so 0.0004 seconds becomes no wait.
      auto timeout = std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
      return terminal->WaitForText(rest.substr(0, last), timeout) ? "ok\n" : "timeout\n";
    } else if (command == "drop" && rest.empty()) {
      terminal->Drop();
    } else if (command == "restore" && rest.empty()) {
      terminal->Restore();
    } else if (command == "fresh" && rest.empty()) {
      terminal->Fresh();
    } else {
      return "error: unknown command or bad arguments: " + line + "\n";
    }
    return "ok\n";
  } catch (const std::exception& e) {
    return std::string("error: ") + e.what() + "\n";
  }
}

}  // namespace termsim
