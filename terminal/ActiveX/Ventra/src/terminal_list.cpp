/*
 * Keeps the server's terminal records in a vector whose index is the record's id, and ties
 * discovery, address adds and greetings to those records. FindOrCreate searches and appends under
 * the list lock. It then posts a new record's Start to the I/O thread, and acts on a found record,
 * only after the lock is released. BindGreeting and ServedByAnother work on a Snapshot, so each
 * record's own identity lock is taken while the list lock is not held, as mu_ requires.
 */
#include "terminal_list.h"

#include "server.h"
#include "terminal.h"

namespace ventra {

// An empty key matches by address: the found record drops any connection and takes the new name. A
// non-empty key matches by identifier: a record found at another address moves to the given one.
// Either way the record's id is returned.
int TerminalList::FindOrCreate(const std::string& key, std::uint32_t address,
                               const std::string& name) {
  std::shared_ptr<Terminal> found;
  std::shared_ptr<Terminal> created;
  {
    std::lock_guard lock(mu_);
    // The search runs newest first, so when several records match, the one added last is used.
    for (auto it = terminals_.rbegin(); it != terminals_.rend() && !found; ++it) {
      TerminalIdentity identity = (*it)->Identity();
      if (key.empty() ? identity.address == address : identity.identifier == key) found = *it;
    }
    if (!found) {
      // The id is the size before push_back, so it equals the vector index that Find uses. Ids are
      // never reused while the server runs, because records are only cleared all at once.
      int id = static_cast<int>(terminals_.size());
      created = std::make_shared<Terminal>(server_, id, address, key, key.empty() ? name : key);
      terminals_.push_back(created);
    }
  }
  if (created) {
    // Start must run on the I/O thread. It is posted after the list lock is released.
    asio::post(server_.io(), [created] { created->Start(); });
    return created->id();
  }
  if (key.empty()) {
    found->DropIfConnected();
    found->SetName(name);
  } else if (found->Identity().address != address) {
    found->MoveTo(address);
  }
  return found->id();
}

std::shared_ptr<Terminal> TerminalList::Find(int id) const {
  std::lock_guard lock(mu_);
  // An id that is negative or past the end gives null instead of failing.
  if (id < 0 || static_cast<std::size_t>(id) >= terminals_.size()) return nullptr;
  return terminals_[static_cast<std::size_t>(id)];
}

int TerminalList::Count() const {
  std::lock_guard lock(mu_);
  return static_cast<int>(terminals_.size());
}

std::vector<std::shared_ptr<Terminal>> TerminalList::Snapshot() const {
  std::lock_guard lock(mu_);
  return {terminals_.rbegin(), terminals_.rend()};
}

void TerminalList::AppendNewer(std::vector<std::shared_ptr<Terminal>>& known) const {
  std::lock_guard lock(mu_);
  // Records are only appended, so the first known.size() entries are still the same and only the
  // tail is copied. If the list is cleared and known is longer than it, nothing is appended.
  if (known.size() < terminals_.size()) {
    known.insert(known.end(), terminals_.begin() + static_cast<std::ptrdiff_t>(known.size()),
                 terminals_.end());
  }
}

TerminalList::Binding TerminalList::BindGreeting(const Greeting& greeting, std::uint32_t address,
                                                 Terminal& self) {
  // A snapshot is used so that connected() and Identity() are read without the list lock held.
  const std::vector<std::shared_ptr<Terminal>> terminals = Snapshot();
  // A device that claims the identifier of a terminal served elsewhere must neither take that
  // terminal's record nor become a second one of it. (Greetings are bound on the I/O thread
  // only, so no other record becomes connected meanwhile.)
  if (!greeting.identifier.empty()) {
    for (const std::shared_ptr<Terminal>& t : terminals) {
      if (t.get() == &self || !t->connected()) continue;
      TerminalIdentity identity = t->Identity();
      if (identity.identifier == greeting.identifier) {
        return {Binding::kHeldElsewhere, identity.address};
      }
    }
  }
  for (const std::shared_ptr<Terminal>& t : terminals) {
    TerminalIdentity identity = t->Identity();
    bool by_identifier = !greeting.identifier.empty() && identity.identifier == greeting.identifier;
    bool by_address = identity.identifier.empty() && identity.address == address;
    if (!by_identifier && !by_address) continue;
    t->SetName(greeting.name);
    if (!by_identifier) {
      t->SetIdentifier(greeting.identifier);
    } else if (t.get() != &self) {
      // Another record of the same terminal, not connected: it follows the terminal.
      const std::uint32_t from = identity.address;
      t->MoveTo(address);
      // The move is logged only when the address actually changes.
      if (from != address) ReportMove(greeting.identifier, from, address);
      return {Binding::kMovedHere};
    }
    // This is self matched by identifier, or a record matched by address: plain kBound.
    return {};
  }
  return {};
}

void TerminalList::ReportMove(const std::string& identifier, std::uint32_t from,
                              std::uint32_t to) const {
  server_.ReportError("Terminál " + server_.code_page().FromWire(identifier) +
                      " se ohlásil z adresy " + asio::ip::address_v4(to).to_string() +
                      ". Jeho záznam se přesunul z adresy " +
                      asio::ip::address_v4(from).to_string() + ".");
}

bool TerminalList::ServedByAnother(std::uint32_t address, const Terminal& self) const {
  // Every other connected record at this address counts, whatever its identifier.
  for (const std::shared_ptr<Terminal>& t : Snapshot()) {
    if (t.get() != &self && t->connected() && t->Identity().address == address) return true;
  }
  return false;
}

void TerminalList::Clear() {
  std::lock_guard lock(mu_);
  terminals_.clear();
}

}  // namespace ventra
