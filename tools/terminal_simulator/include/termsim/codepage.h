// Texts travel to and from a terminal as 8-bit characters of the terminal code page; people and
// scripts see them as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace termsim {

// Name of the terminal code page for iconv: Windows-1250 unless VARDEX_TERMINAL_CODEPAGE names
// another (a bare number such as "1252" means "CP1252").
std::string TerminalCodepageName();

// Converters between UTF-8 and the terminal code page. A character the other side cannot
// represent becomes '?'; the conversion never fails.
std::string ToTerminal(std::string_view utf8);
std::string FromTerminal(std::string_view bytes);

}  // namespace termsim
