// Layout of terminal rows. Texts are UTF-8 and measured in characters. A length argument of
// kCelaSirka (2147483647) means the full row width, a value below zero the row width plus that
// value, and a result below zero counts as zero. On a display without diacritics every text is
// stripped of them first. Results are exact row text; nothing is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "strini/text.h"
#include "terminal_binding/rozliseni.h"

namespace vardex {

constexpr int32_t kCelaSirka = 2147483647;

// Replaces each letter from U+00C0 to U+02A0 by the Latin letter it is built on.
std::string StripDiacritics(std::string_view s);
// The text as the display shows it: stripped when the geometry has no diacritics.
std::string TextProDisplej(TRozliseniTerminalu r, std::string_view s);

// The first MaxDelka characters, without padding.
std::string SText(TRozliseniTerminalu r, std::string_view S, int32_t MaxDelka);
// Cut to I characters or padded with blanks on the right.
std::string SLeft(TRozliseniTerminalu r, std::string_view S, int32_t I);
// Cut to its first I characters or padded with blanks on the left.
std::string SRight(TRozliseniTerminalu r, std::string_view S, int32_t I);
// Cut to its first I characters or centred; an odd surplus puts the extra blank on the right.
std::string SCenter(TRozliseniTerminalu r, std::string_view S, int32_t I);
// Prefix + S centred in what the row leaves + Postfix, as one full row.
std::string SCenterWith(TRozliseniTerminalu r, std::string_view Prefix, std::string_view S,
                        std::string_view Postfix);
// Breaks S into rows of exactly the row width (at blanks, and with aDeleniSlov also inside words
// before a consonant-vowel pair, marked with "-"), at most aMaxPocetRadku rows (kCelaSirka: the
// display's rows), blank rows added up to that number with aDoplnChybejiciRadky; the rows are
// returned concatenated.
std::string SWordWrap(TRozliseniTerminalu r, std::string_view S, bool aDeleniSlov,
                      int32_t aMaxPocetRadku, bool aDoplnChybejiciRadky);

// Splits a text into lines at CR LF, CR or LF; a final line break ends the last line.
std::vector<std::string> RozdelNaRadky(std::string_view s);

}  // namespace vardex
