// A journal of the test's own: in a private mount namespace of the test process, a fresh /run
// holds the journal's socket at the path libsystemd sends to, and the test reads the entries that
// arrive there. Needs the right to make a mount namespace (root, as CI runs) and must be made
// while the process has one thread; the namespace lasts as long as the process.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vardex::testing {

using JournalEntry = std::map<std::string, std::string>;

class JournalSocket {
 public:
  JournalSocket() {
    if (::unshare(CLONE_NEWNS) != 0) {
      refusal_ = std::string("unshare: ") + std::strerror(errno);
      return;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("vardex-test", "/run", "tmpfs", 0, "mode=0755") != 0) {
      throw std::runtime_error(std::string("mount: ") + std::strerror(errno));
    }
    ::mkdir("/run/systemd", 0755);
    ::mkdir("/run/systemd/journal", 0755);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, "/run/systemd/journal/socket");
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      throw std::runtime_error(std::string("journal socket: ") + std::strerror(errno));
    int size = 8 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  ~JournalSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  JournalSocket(const JournalSocket&) = delete;
  JournalSocket& operator=(const JournalSocket&) = delete;

  // Empty when the machine lets the test make no journal of its own, else why not.
  const std::string& Refusal() const { return refusal_; }

  // The entries that arrived so far, waiting up to `wait` for the first one.
  std::vector<JournalEntry> Entries(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) {
    std::vector<JournalEntry> entries;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return entries;
    std::string buffer(256 * 1024, '\0');
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
      if (n < 0) break;
      entries.push_back(Parse(buffer.substr(0, static_cast<size_t>(n))));
    }
    return entries;
  }

  // The journal's native datagram: NAME=value lines, or NAME, a 64-bit little-endian length and
  // the value for values with line breaks.
  static JournalEntry Parse(const std::string& d) {
    JournalEntry e;
    size_t i = 0;
    while (i < d.size()) {
      const size_t nl = d.find('\n', i);
      const size_t eq = d.find('=', i);
      if (eq != std::string::npos && (nl == std::string::npos || eq < nl)) {
        e[d.substr(i, eq - i)] = d.substr(eq + 1, nl - eq - 1);
        i = nl == std::string::npos ? d.size() : nl + 1;
        continue;
      }
      const std::string name = d.substr(i, nl - i);
      uint64_t size = 0;
      for (int k = 0; k < 8; ++k)
        size |= static_cast<uint64_t>(static_cast<unsigned char>(d[nl + 1 + k])) << (8 * k);
      e[name] = d.substr(nl + 9, size);
      i = nl + 9 + size + 1;
    }
    return e;
  }

 private:
  int fd_ = -1;
  std::string refusal_;
};

}  // namespace vardex::testing
