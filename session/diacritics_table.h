// Internal: the replacement table of StripDiacritics.
#pragma once

#include <string_view>

namespace vardex {

constexpr char32_t kPrvniSDiakritikou = 0x00C0;
constexpr char32_t kPosledniSDiakritikou = 0x02A0;
// 481 entries, one per character from U+00C0 to U+02A0.
extern const std::u32string_view kBezDiakritiky;

}  // namespace vardex
