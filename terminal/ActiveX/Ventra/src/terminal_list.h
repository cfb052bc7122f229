// The terminals the server knows, newest first; ids count from 0 after every start. Records are
// only added while the server runs and forgotten all at once when it stops.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ventra/frame_codec.h"

namespace ventra {

class Server;
class Terminal;

class TerminalList {
 public:
  explicit TerminalList(Server& server) : server_(server) {}

  // key: the terminal's identifier (discovery) or empty (added by address; name = address text).
  int FindOrCreate(const std::string& key, std::uint32_t address, const std::string& name);
  std::shared_ptr<Terminal> Find(int id) const;
  int Count() const;
  std::vector<std::shared_ptr<Terminal>> Snapshot() const;  // newest first
  // known holds the first known.size() records in id order: appends the ones created since.
  void AppendNewer(std::vector<std::shared_ptr<Terminal>>& known) const;
  // Gives a greeting to the record it belongs to (by identifier, or an unidentified record at
  // the connection's address). self: the record whose connection carried it. A record that is
  // connected keeps its identifier: a greeting with it on another record's connection binds
  // nothing, and the connection is refused. A record not connected follows its identifier to the
  // address of self's connection, which is then dropped: the record connects there itself.
  struct Binding {
    enum Kind { kBound, kHeldElsewhere, kMovedHere } kind = kBound;
    std::uint32_t holder = 0;  // kHeldElsewhere: the address of the connected record
  };
  Binding BindGreeting(const Greeting& greeting, std::uint32_t address, Terminal& self);
  // Logs that the record of this identifier went from one address to the other with it.
  void ReportMove(const std::string& identifier, std::uint32_t from, std::uint32_t to) const;
  // Another record than self is at this address and connected: self does not connect there.
  bool ServedByAnother(std::uint32_t address, const Terminal& self) const;
  void Clear();

 private:
  Server& server_;
  mutable std::mutex mu_;  // taken alone: never while a terminal's own lock is taken inside
  std::vector<std::shared_ptr<Terminal>> terminals_;  // index = id
};

}  // namespace ventra
