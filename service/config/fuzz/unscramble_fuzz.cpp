// Scrambled texts as a remote manager sends them: any bytes unscrambled with every key of the
// system and with a connection's time key, in each of the three forms, checked as a password; and
// the bytes scrambled and unscrambled again.
//
// Input: the scrambled text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/scramble.h"

namespace {

void Check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vardex;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string time_key = "20240501123000123";
  for (const std::string& key : {kRegistryKey, kChallengeKey, kTransferKey, time_key}) {
    for (const char* form : {"", "M", "N"}) {
      const std::string offered = Unscramble(key, form + text);
      Check(!PasswordMatches(kScrambleMarker, offered));
    }
    Check(Unscramble(key, Scramble(key, text)) == text);
  }
  return 0;
}
