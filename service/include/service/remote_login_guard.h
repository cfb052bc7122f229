// Wrong answers to the remote login, counted per address, so that guessing the remote-management
// password costs time. The first few wrong answers are refused at once, as a mistyped password
// deserves; from then on every answer from the address waits until the pause after the previous
// wrong one is over, the pause doubles with every further wrong answer up to its bound, and a
// wrong answer is refused only after its pause and ends its connection. A right answer clears the
// address; so does a long enough quiet time. Used on the service thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace vardex {

struct TRemoteLoginLimits {
  int FreeTries = 3;                           // wrong answers refused at once
  std::chrono::milliseconds FirstPause{1000};  // after the first wrong answer beyond them
  std::chrono::milliseconds MaxPause{8000};    // well within the listener's time to identify
  // The quiet time after which an address starts afresh.
  std::chrono::milliseconds Forget = std::chrono::minutes(15);
  size_t MaxAddresses = 4096;  // addresses remembered; the quietest are forgotten first
};

class TRemoteLoginGuard {
 public:
  using TClock = std::chrono::steady_clock;

  explicit TRemoteLoginGuard(TRemoteLoginLimits limits = {}) : FLimits(limits) {}

  // When an answer from this address may be judged: now, or when its pause is over.
  TClock::time_point JudgeAt(const std::string& address, TClock::time_point now) const;

  struct TWrong {
    TClock::time_point ReplyAt;  // when the refusal is sent
    bool EndsConnection;         // beyond the free tries: the connection closes after the refusal
    bool StartsEpisode;          // the first answer beyond the free tries: worth one log entry
    int Count;                   // the address's wrong answers since it started afresh
  };
  TWrong Wrong(const std::string& address, TClock::time_point now);
  void Right(const std::string& address) { FAddresses.erase(address); }

 private:
  struct TAddress {
    int Wrong = 0;
    TClock::time_point Last;      // the last wrong answer
    TClock::time_point PauseEnd;  // no answer is judged before
  };
  // Drops the addresses quiet for long, and the quietest while there is no room for `keep`.
  void Forget(TClock::time_point now, const std::string& keep);

  TRemoteLoginLimits FLimits;
  std::map<std::string, TAddress> FAddresses;
};

}  // namespace vardex
