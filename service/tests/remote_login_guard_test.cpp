#include "service/remote_login_guard.h"

#include <gtest/gtest.h>

namespace vardex {
namespace {

using namespace std::chrono_literals;
using TClock = TRemoteLoginGuard::TClock;

// Wrong answers one after the other, each given as soon as the address may be judged again: the
// first three are refused at once and keep their connection, the later ones wait a pause that
// doubles up to its bound and end their connection; only the first of them starts an episode.
TEST(RemoteLoginGuard, PausesGrowFromTheFourthWrongAnswerToTheirBound) {
  TRemoteLoginGuard guard;
  struct Step {
    std::chrono::milliseconds pause;
    bool ends, episode;
  };
  const Step steps[] = {{0ms, false, false},   {0ms, false, false},   {0ms, false, false},
                        {1000ms, true, true},  {2000ms, true, false}, {4000ms, true, false},
                        {8000ms, true, false}, {8000ms, true, false}};
  TClock::time_point now{};
  int n = 0;
  for (const Step& s : steps) {
    ++n;
    now = guard.JudgeAt("10.0.0.7", now);
    const auto wrong = guard.Wrong("10.0.0.7", now);
    EXPECT_EQ(wrong.ReplyAt - now, s.pause) << n;
    EXPECT_EQ(wrong.EndsConnection, s.ends) << n;
    EXPECT_EQ(wrong.StartsEpisode, s.episode) << n;
    EXPECT_EQ(wrong.Count, n);
    // Meanwhile every answer from the address waits, those of other addresses do not.
    EXPECT_EQ(guard.JudgeAt("10.0.0.7", now + 1ms), std::max(now + 1ms, wrong.ReplyAt)) << n;
    EXPECT_EQ(guard.JudgeAt("10.0.0.8", now), now);
  }
}

TEST(RemoteLoginGuard, ARightAnswerOrAQuietQuarterOfAnHourStartsAfresh) {
  for (const bool right : {true, false}) {
    SCOPED_TRACE(right ? "right answer" : "quiet time");
    TRemoteLoginGuard guard;
    TClock::time_point now{};
    for (int i = 0; i < 5; ++i)
      now = guard.Wrong("10.0.0.7", guard.JudgeAt("10.0.0.7", now)).ReplyAt;
    if (right) {
      guard.Right("10.0.0.7");
    } else {
      now += 15min + 1ms;
    }
    EXPECT_EQ(guard.JudgeAt("10.0.0.7", now), now);
    for (int i = 1; i <= 3; ++i) EXPECT_FALSE(guard.Wrong("10.0.0.7", now).EndsConnection) << i;
    const auto fourth = guard.Wrong("10.0.0.7", now);
    EXPECT_TRUE(fourth.StartsEpisode);
    EXPECT_EQ(fourth.ReplyAt - now, 1000ms);
  }
}

// Guessing from ever new addresses costs memory only up to the bound; the quietest go first.
TEST(RemoteLoginGuard, RemembersABoundedNumberOfAddresses) {
  TRemoteLoginLimits limits;
  limits.MaxAddresses = 3;
  limits.FreeTries = 0;
  TRemoteLoginGuard guard(limits);
  TClock::time_point now{};
  for (const char* address : {"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4"})
    guard.Wrong(address, now += 1ms);
  EXPECT_EQ(guard.JudgeAt("10.0.0.1", now), now);  // forgotten
  for (const char* address : {"10.0.0.2", "10.0.0.3", "10.0.0.4"})
    EXPECT_GT(guard.JudgeAt(address, now), now) << address;
}

}  // namespace
}  // namespace vardex
