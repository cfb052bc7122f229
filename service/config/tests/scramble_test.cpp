/*
 * Checks the scrambling of secrets under every key: round trips, random output, the marker for a
 * wrong key or damaged text, two older formats still accepted, and the rules of PasswordMatches.
 * The older formats are built here by helpers that follow their layout.
 */
#include "config/scramble.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vardex {
namespace {

TEST(Scramble, RoundTripsUnderEveryKey) {
  // The texts include the empty one, multi-byte UTF-8, control characters, and a NUL and a 0xFF
  // byte, so any byte sequence must survive.
  const std::string texts[] = {"",
                               "a",
                               "heslo",
                               "Příliš žluťoučký kůň",
                               "M123",
                               std::string(300, 'x'),
                               "tab\tand\r\nbreak",
                               std::string("\0\xFF", 2)};
  for (const std::string& key :
       {kRegistryKey, kChallengeKey, kTransferKey, std::string("20250307080509600")}) {
    for (const std::string& text : texts) {
      const std::string a = Scramble(key, text);
      EXPECT_EQ(Unscramble(key, a), text) << key << " / " << text;
      // Even for empty text, the output is an M followed by at least 30 digits.
      ASSERT_GE(a.size(), 31u);
      EXPECT_EQ(a[0], 'M');
      EXPECT_TRUE(std::all_of(a.begin() + 1, a.end(), [](char c) { return c >= '0' && c <= '9'; }));
    }
  }
}

TEST(Scramble, SameTextScramblesDifferently) {
  // The shift and the padding are random: out of ten, at least two differ.
  std::vector<std::string> seen;
  for (int i = 0; i < 10; ++i) seen.push_back(Scramble(kRegistryKey, "x"));
  std::sort(seen.begin(), seen.end());
  // Duplicates are removed after sorting; at least two distinct results out of ten show that the
  // output varies.
  EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 1);
  for (const std::string& s : seen) EXPECT_EQ(Unscramble(kRegistryKey, s), "x");
}

TEST(Scramble, WrongKeyOrDamageGivesTheMarker) {
  EXPECT_EQ(kScrambleMarker.size(), 16u);
  const std::string good = Scramble(kRegistryKey, "tajne heslo");
  EXPECT_EQ(Unscramble("Nv8", good), kScrambleMarker);
  EXPECT_EQ(Unscramble(kTransferKey, Scramble(kChallengeKey, "abc")), kScrambleMarker);
  // Each damaged form, whether empty, too short, non-digit, cut off or a run of 9s or 0s, must
  // give the marker rather than garbage.
  const std::string damaged[] = {"",
                                 "M",
                                 "M1",
                                 "Mabc",
                                 good.substr(0, good.size() / 3),
                                 "M" + std::string(40, '9'),
                                 "M" + std::string(40, '0')};
  for (const std::string& d : damaged) EXPECT_EQ(Unscramble(kRegistryKey, d), kScrambleMarker) << d;
}

// The older forms are read but no longer written; build them as the old writer did.
std::string OldN(const std::string& text) {
  // Each character becomes its byte plus 17 at odd positions or plus 29 at even ones, preceded by
  // its digit count. For example, 'A' at position 1 gives 82, which is appended as "282". The
  // whole string is then reversed and prefixed with N.
  std::string digits = "15";  // a first number that is skipped
  for (size_t i = 1; i <= text.size(); ++i) {
    const std::string n =
        std::to_string(static_cast<unsigned char>(text[i - 1]) + (i % 2 ? 17 : 29));
    digits += std::to_string(n.size()) + n;
  }
  return "N" + std::string(digits.rbegin(), digits.rend());
}

std::string OldPlain(const std::string& text) {
  // Each character becomes a three-digit group, its byte plus 17 or 29 as in OldN; for example,
  // '~' (126) at position 4 gives "155". The result is reversed, with no letter in front.
  std::string digits = "123";  // three digits that carry nothing
  for (size_t i = 1; i <= text.size(); ++i) {
    char group[8];
    std::snprintf(group, sizeof group, "%03d",
                  static_cast<unsigned char>(text[i - 1]) + (i % 2 ? 17 : 29));
    digits += group;
  }
  return std::string(digits.rbegin(), digits.rend());
}

TEST(Scramble, OlderFormsAreStillRead) {
  for (const std::string& text : {std::string("heslo"), std::string("A b~")}) {
    EXPECT_EQ(Unscramble(kRegistryKey, OldN(text)), text);
    EXPECT_EQ(Unscramble(kRegistryKey, OldPlain(text)), text);
  }
  EXPECT_EQ(Unscramble(kRegistryKey, "N0151"), "");  // reversed "1510": 5 skipped, then 0
}

TEST(Scramble, PasswordMatchesNeverAdmitsTheMarkerOrNothing) {
  EXPECT_TRUE(PasswordMatches("Heslo", "Heslo"));
  EXPECT_FALSE(PasswordMatches("Heslo", "heslo"));
  EXPECT_FALSE(PasswordMatches("", ""));
  // The marker never matches, not even itself, so a damaged stored password admits nobody.
  EXPECT_FALSE(PasswordMatches(kScrambleMarker, kScrambleMarker));
  // A remote login answering with the marker itself scrambled gets nowhere.
  const std::string time_key = "20250307080509600";
  // The damaged "M5" yields the marker, and so does the round trip of the marker under the time
  // key; both sides are equal, yet they must not match.
  EXPECT_FALSE(PasswordMatches(Unscramble(kRegistryKey, "M5"),
                               Unscramble(time_key, Scramble(time_key, kScrambleMarker))));
}

}  // namespace
}  // namespace vardex
