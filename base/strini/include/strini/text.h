// Small text helpers shared by the settings store and the programs above it.
#pragma once

#include <string>
#include <string_view>

namespace vardex {

// The part of s without blanks and control characters (bytes up to ' ') at either end; a view
// into s, so it lives no longer than s.
std::string_view Trim(std::string_view s);

// Appends one code point as UTF-8; a surrogate or a value beyond U+10FFFF becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t c);

// UTF-8 <-> UTF-16 (the ODBC wide-character interface, the TDS wire). A malformed sequence or a
// lone surrogate becomes U+FFFD; nothing is dropped silently.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

}  // namespace vardex
