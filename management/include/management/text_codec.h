// Conversions between the program's UTF-8 texts, Unicode code points and UTF-16LE item data.
#pragma once

#include <string>
#include <string_view>

namespace vardex {

// Invalid UTF-8 sequences decode to U+FFFD, one per offending byte.
std::u32string DecodeUtf8(std::string_view s);
// Code points that cannot be encoded (surrogates, beyond U+10FFFF) encode as U+FFFD.
std::string EncodeUtf8(std::u32string_view s);

// UTF-8 text to UTF-16LE bytes without byte-order mark.
std::string Utf8ToUtf16le(std::string_view s);
// UTF-16LE bytes to UTF-8 text; an odd trailing byte is ignored, a lone surrogate gives U+FFFD.
std::string Utf16leToUtf8(std::string_view bytes);

}  // namespace vardex
