/*
 * Implements scrambling to digits and reading back. Scramble puts the key in front of the text and
 * writes a random shift, the length and each character's shifted code as counted numbers. It then
 * pads to 30 digits and stores the digits reversed after "M". Unscramble picks the form by the
 * first character, reverses the digits back and removes the shift and per-position offsets. It
 * accepts the result only when the length matches and the key leads, answering kScrambleMarker
 * otherwise. The older forms, read by UnscrambleN and UnscramblePlain, get no key check.
 */
#include "config/scramble.h"

#include <algorithm>
#include <random>
#include <string_view>

namespace vardex {

const std::string kRegistryKey = "Nv7";
const std::string kChallengeKey = "Kx4Tq9Lm2";
const std::string kTransferKey = "Pr5z";
const std::string kScrambleMarker = "\x7F#NEPLATNE#\x7F##\x7F#";

namespace {

// Constants of the current form.
constexpr int kFirstStart = 37;
constexpr int kLengthStart = 11;
constexpr int kOddOffset = 23;
constexpr int kEvenOffset = 41;
constexpr int kPositionFactor = 3;
constexpr size_t kMinDigits = 30;
// Character offsets of the two older forms.
constexpr int kOldOddOffset = 17;
constexpr int kOldEvenOffset = 29;

// The offset grows with the position: Offset(1) = 23+3 = 26 and Offset(2) = 41+6 = 47, so equal
// characters get different codes.
int Offset(size_t position) {
  return (position % 2 == 1 ? kOddOffset : kEvenOffset) +
         kPositionFactor * static_cast<int>(position);
}

int OldOffset(size_t position) { return position % 2 == 1 ? kOldOddOffset : kOldEvenOffset; }

// A number is written as its digit count in one digit, followed by its digits, so 42 becomes
// "242".
void WriteCounted(std::string& digits, long long n) {
  const std::string text = std::to_string(n);
  digits += static_cast<char>('0' + text.size());
  digits += text;
}

// Reads numbers written by WriteCounted from a digit string.
class CountedReader {
 public:
  explicit CountedReader(std::string_view digits) : digits_(digits) {}
  bool AtEnd() const { return pos_ >= digits_.size(); }
  // False when the number cannot be read: a count of 0, too few digits left, or a non-digit.
  bool Next(long long& n) {
    if (AtEnd()) return false;
    const char count_char = digits_[pos_++];
    if (count_char < '1' || count_char > '9') return false;
    const size_t count = static_cast<size_t>(count_char - '0');
    // With too few digits left, the reader jumps to the end so that loops testing AtEnd stop.
    if (pos_ + count > digits_.size()) {
      pos_ = digits_.size();
      return false;
    }
    n = 0;
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
      const char c = digits_[pos_++];
      // A non-digit still takes up its place, so the reader stays aligned; only the result is
      // marked bad.
      if (c < '0' || c > '9') ok = false;
      n = n * 10 + (c - '0');
    }
    return ok;
  }

 private:
  std::string_view digits_;
  size_t pos_ = 0;
};

std::string Reversed(std::string_view s) { return std::string(s.rbegin(), s.rend()); }

char CodeToChar(long long code, bool& ok) {
  // Codes outside 0..255 give '~' with ok false.
  ok = code >= 0 && code <= 255;
  return ok ? static_cast<char>(static_cast<unsigned char>(code)) : '~';
}

std::string UnscrambleN(std::string_view data) {
  // The leading letter is dropped before reversing, and the first number read is ignored.
  const std::string digits = Reversed(data.substr(1));
  CountedReader r(digits);
  long long n;
  r.Next(n);  // the first number carries nothing
  std::string result;
  for (size_t i = 1; !r.AtEnd(); ++i) {
    if (!r.Next(n)) {
      // An unreadable number becomes '~' and decoding goes on.
      result += '~';
      continue;
    }
    // A zero code ends decoding with an empty result.
    if (n == 0) return {};
    bool ok;
    result += CodeToChar(n - OldOffset(i), ok);
  }
  return result;
}

std::string UnscramblePlain(std::string_view data) {
  const std::string digits = Reversed(data);
  std::string result;
  size_t i = 1;
  // The first three digits are skipped. Each following group of three digits is one character's
  // code, and a final group shorter than three is dropped.
  for (size_t pos = 3; pos + 3 <= digits.size(); pos += 3, ++i) {
    int code = 0;
    bool digits_ok = true;
    for (size_t k = pos; k < pos + 3; ++k) {
      if (digits[k] < '0' || digits[k] > '9') digits_ok = false;
      code = code * 10 + (digits[k] - '0');
    }
    bool ok;
    result += digits_ok ? CodeToChar(code - OldOffset(i), ok) : '~';
  }
  return result;
}

}  // namespace

std::string Scramble(const std::string& key, const std::string& text) {
  std::random_device device;
  std::mt19937 random(device());
  // r, from 0 to 99, shifts every number, so the same text scrambles differently each time.
  const int r = std::uniform_int_distribution<int>(0, 99)(random);
  std::uniform_int_distribution<int> digit(0, 9);

  const std::string s = key + text;
  std::string digits;
  // With r=5, this writes 42 as "242", and the next number is the length of key plus text plus 16.
  WriteCounted(digits, kFirstStart + r);
  WriteCounted(digits, static_cast<long long>(s.size()) + kLengthStart + r);
  for (size_t i = 1; i <= s.size(); ++i) {
    const int code = static_cast<unsigned char>(s[i - 1]);
    WriteCounted(digits, code + Offset(i) + r);
  }
  while (digits.size() < kMinDigits) digits += static_cast<char>('0' + digit(random));
  return "M" + Reversed(digits);
}

std::string Unscramble(const std::string& key, const std::string& data) {
  // Empty data is treated as the current form and fails, giving the marker.
  if (!data.empty() && data[0] == 'N') return UnscrambleN(data);
  if (!data.empty() && data[0] != 'M') return UnscramblePlain(data);

  const std::string digits =
      data.empty() ? std::string() : Reversed(std::string_view(data).substr(1));
  CountedReader reader(digits);
  long long first = 0, second = 0;
  if (!reader.Next(first) || !reader.Next(second)) return kScrambleMarker;
  // The shift is first - 37, and a first number below 37 gives 0.
  const long long r = std::max(0LL, first - kFirstStart);
  // This is the length of key plus text: a second number of 26 with r=5 gives 10. A negative
  // result becomes 999.
  long long expected = second - r - kLengthStart;
  if (expected < 0) expected = 999;

  std::string result;
  // Reading stops at the expected length or at the end of the digits. A number that cannot be
  // read, or that decodes outside 0..255, adds '~'.
  for (size_t i = 1; static_cast<long long>(result.size()) < expected && !reader.AtEnd(); ++i) {
    long long n;
    bool ok = reader.Next(n);
    char c = '~';
    if (ok) c = CodeToChar(n - r - Offset(i), ok);
    result += ok ? c : '~';
  }
  // A short result, or one not starting with the key, is rejected, so a value scrambled with
  // another key gives kScrambleMarker.
  if (static_cast<long long>(result.size()) == expected &&
      result.compare(0, key.size(), key) == 0) {
    return result.substr(key.size());
  }
  return kScrambleMarker;
}

bool PasswordMatches(const std::string& configured, const std::string& offered) {
  // The configured value must be non-empty and not the marker, so a missing or unreadable stored
  // password matches nothing, not even the marker itself offered back.
  return !configured.empty() && configured != kScrambleMarker && offered == configured;
}

}  // namespace vardex
