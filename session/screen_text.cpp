/*
 * Fits text to the terminal display. It decodes UTF-8 into code points and, when PodporaDiakritiky
 * says so, maps the code points in a fixed range through kBezDiakritiky. It then cuts, pads or
 * centres the result to a width taken from PocetSloupcu and encodes it back to UTF-8. Widths are
 * counted in code points. RozdelNaRadky splits on CR, LF or CRLF, and SWordWrap builds on it to
 * fill rows of exactly the display width, with optional hyphenation.
 */
#include "session/screen_text.h"

#include <algorithm>

#include "diacritics_table.h"
#include "management/text_codec.h"

namespace vardex {
namespace {

constexpr std::u32string_view kSamohlasky = U"aáeéiíyýoóuůúAÁEÉIÍYÝOÓUŮÚ";
constexpr std::u32string_view kSouhlasky =
    U"bcčdďfghjklmnňpqrřsštťvwxzžBCČDĎFGHJKLMNŇPQRŘSŠTŤVWXZŽ";

// Each mapped code point becomes exactly one code point, so the length never changes.
std::u32string Strip(std::u32string s) {
  for (char32_t& c : s) {
    if (c >= kPrvniSDiakritikou && c <= kPosledniSDiakritikou) {
      c = kBezDiakritiky[c - kPrvniSDiakritikou];
    }
  }
  return s;
}

// The text as characters, stripped when the display needs it.
std::u32string Znaky(TRozliseniTerminalu r, std::string_view s) {
  std::u32string u = DecodeUtf8(s);
  return PodporaDiakritiky(r) ? u : Strip(std::move(u));
}

size_t Delka(TRozliseniTerminalu r, int32_t I) {
  const int64_t width = PocetSloupcu(r);
  // kCelaSirka means the full width, and a negative value counts back from it: with 21 columns, -6
  // gives 15. A result below zero becomes 0.
  const int64_t n = I == kCelaSirka ? width : I < 0 ? width + I : I;
  return static_cast<size_t>(std::max<int64_t>(n, 0));
}

std::u32string PadRight(std::u32string s, size_t n) {
  if (s.size() < n) s.append(n - s.size(), U' ');
  return s;
}

bool Obsahuje(std::u32string_view set, char32_t c) {
  return set.find(c) != std::u32string_view::npos;
}

std::u32string Center(std::u32string s, size_t n) {
  if (s.size() >= n) return s.substr(0, n);
  while (s.size() < n) {
    s += U' ';
    // Spaces are added alternately on the right and then on the left, so an odd surplus lands on
    // the right: "ab" in a width of 5 becomes " ab  ".
    if (s.size() < n) s.insert(s.begin(), U' ');
  }
  return s;
}

}  // namespace

std::string StripDiacritics(std::string_view s) { return EncodeUtf8(Strip(DecodeUtf8(s))); }

std::string TextProDisplej(TRozliseniTerminalu r, std::string_view s) {
  return PodporaDiakritiky(r) ? std::string(s) : StripDiacritics(s);
}

std::string SText(TRozliseniTerminalu r, std::string_view S, int32_t MaxDelka) {
  return EncodeUtf8(Znaky(r, S).substr(0, Delka(r, MaxDelka)));
}

std::string SLeft(TRozliseniTerminalu r, std::string_view S, int32_t I) {
  const size_t n = Delka(r, I);
  return EncodeUtf8(PadRight(Znaky(r, S).substr(0, n), n));
}

std::string SRight(TRozliseniTerminalu r, std::string_view S, int32_t I) {
  const size_t n = Delka(r, I);
  std::u32string s = Znaky(r, S).substr(0, n);
  s.insert(0, n - s.size(), U' ');
  return EncodeUtf8(s);
}

std::string SCenter(TRozliseniTerminalu r, std::string_view S, int32_t I) {
  return EncodeUtf8(Center(Znaky(r, S), Delka(r, I)));
}

std::string SCenterWith(TRozliseniTerminalu r, std::string_view Prefix, std::string_view S,
                        std::string_view Postfix) {
  const std::u32string prefix = Znaky(r, Prefix), postfix = Znaky(r, Postfix);
  // Prefix and postfix keep their own width and S is centred in what is left. SLeft then pads the
  // row to the full width, or cuts it when prefix and postfix together are wider than the display.
  const int64_t width =
      std::max<int64_t>(PocetSloupcu(r) - static_cast<int64_t>(prefix.size() + postfix.size()), 0);
  const std::u32string row = prefix + Center(Znaky(r, S), static_cast<size_t>(width)) + postfix;
  return SLeft(r, EncodeUtf8(row), kCelaSirka);
}

std::vector<std::string> RozdelNaRadky(std::string_view s) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\r' && s[i] != '\n') continue;
    lines.emplace_back(s.substr(start, i - start));
    // CRLF counts as a single break. A break at the very end adds no empty line, so "a\r\n\r\nb"
    // gives "a", "", "b", and "" gives no lines at all.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < s.size()) lines.emplace_back(s.substr(start));
  return lines;
}

std::string SWordWrap(TRozliseniTerminalu r, std::string_view S, bool aDeleniSlov,
                      int32_t aMaxPocetRadku, bool aDoplnChybejiciRadky) {
  const size_t W = static_cast<size_t>(PocetSloupcu(r));
  const int64_t N = aMaxPocetRadku == kCelaSirka ? PocetRadku(r) : aMaxPocetRadku;
  std::u32string result;
  int64_t radek = 1;
  // Rows are written back to back with no separator, each exactly W characters, so row i starts at
  // character (i-1)*W. A source line that is empty or holds only spaces produces no row.
  for (const std::string& text : RozdelNaRadky(S)) {
    if (radek > N) break;
    std::u32string line = Znaky(r, text);
    while (!line.empty() && line.back() == U' ') line.pop_back();
    while (!line.empty() && radek <= N) {
      if (line.size() <= W) {
        result += PadRight(line, W);
        line.clear();
      } else {
        // Positions k count from 1, so line[k - 1] is the character at k.
        size_t k = W + 1;
        bool mezera = false;
        // Searches down from position W+1, so the break nearest the width wins. A space at k ends
        // the row at k-1 and drops the space. With aDeleniSlov, a letter at k followed by a
        // consonant and then a vowel splits after k with a hyphen, and k < W keeps that hyphen
        // inside the row. Example with W=5 and "abc defgh": positions 6 and 5 hold letters and 4
        // holds a space, so "abc  " is written and "defgh" fits on the next row.
        for (; k >= 1; --k) {
          if (line[k - 1] == U' ') {
            mezera = true;
            break;
          }
          if (aDeleniSlov && k > 1 && k < W && k + 1 < line.size() &&
              (Obsahuje(kSamohlasky, line[k - 1]) || Obsahuje(kSouhlasky, line[k - 1])) &&
              Obsahuje(kSouhlasky, line[k]) && Obsahuje(kSamohlasky, line[k + 1])) {
            break;
          }
        }
        if (k == 0) {
          result += line.substr(0, W);
          line.erase(0, W);
        } else if (mezera) {
          result += PadRight(line.substr(0, k - 1), W);
          line.erase(0, k);
        } else {
          result += PadRight(line.substr(0, k) + U"-", W);
          line.erase(0, k);
        }
      }
      ++radek;
    }
  }
  // Blank rows are added until there are N rows.
  if (aDoplnChybejiciRadky) {
    for (; radek <= N; ++radek) result.append(W, U' ');
  }
  return EncodeUtf8(result);
}

}  // namespace vardex
