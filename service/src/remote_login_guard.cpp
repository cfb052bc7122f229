/*
 * Tracks wrong remote-login answers per address and turns repeated ones into growing pauses.
 * JudgeAt says when the next answer may be judged, and Wrong records a failure and says when its
 * refusal is due and whether the connection then ends. An entry idle longer than Forget no longer
 * counts and is dropped on the next Wrong, and the table is capped at MaxAddresses.
 */
#include "service/remote_login_guard.h"

#include <algorithm>

namespace vardex {

TRemoteLoginGuard::TClock::time_point TRemoteLoginGuard::JudgeAt(const std::string& address,
                                                                 TClock::time_point now) const {
  const auto found = FAddresses.find(address);
  if (found == FAddresses.end() || now - found->second.Last > FLimits.Forget) return now;
  return std::max(now, found->second.PauseEnd);
}

TRemoteLoginGuard::TWrong TRemoteLoginGuard::Wrong(const std::string& address,
                                                   TClock::time_point now) {
  Forget(now, address);
  TAddress& a = FAddresses[address];
  ++a.Wrong;
  a.Last = now;
  const int beyond = a.Wrong - FLimits.FreeTries;
  if (beyond <= 0) return {now, false, false, a.Wrong};
  std::chrono::milliseconds pause = FLimits.FirstPause;
  // The pause doubles for each wrong answer past the free ones, up to MaxPause. For example, with
  // 3 free tries, a FirstPause of 1 s and a MaxPause of 8 s, the fifth wrong answer (beyond 2)
  // waits 2 s, the fourth (beyond 1) waits 1 s and starts the episode, and the eighth or later
  // waits 8 s.
  for (int i = 1; i < beyond && pause < FLimits.MaxPause; ++i) pause *= 2;
  a.PauseEnd = now + std::min(pause, FLimits.MaxPause);
  return {a.PauseEnd, true, beyond == 1, a.Wrong};
}

void TRemoteLoginGuard::Forget(TClock::time_point now, const std::string& keep) {
  std::erase_if(FAddresses,
                [&](const auto& entry) { return now - entry.second.Last > FLimits.Forget; });
  if (FAddresses.count(keep) != 0) return;
  while (FAddresses.size() >= FLimits.MaxAddresses && !FAddresses.empty()) {
    FAddresses.erase(std::min_element(FAddresses.begin(), FAddresses.end(), [](auto& x, auto& y) {
      return x.second.Last < y.second.Last;
    }));
  }
}

}  // namespace vardex
