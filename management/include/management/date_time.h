// The date-time texts of the management messages and terminal records, over the program's
// TDateTime (days since 30 December 1899; 0 is "never").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "strini/date_time.h"

namespace vardex {

// The current local time, to the millisecond.
TDateTime NowLocal();
// The moment with these parts, which must form an existing date of the years 1 to 3999.
std::optional<TDateTime> EncodeMessageDateTime(int year, int month, int day, int hour = 0,
                                               int minute = 0, int second = 0, int msec = 0);

// "YYYYMMDD HH:NN:SS.ZZZ": the date-time form of a message item.
std::string FormatItemDateTime(TDateTime t);
// "YYYYMMDD HH:NN:SS": the last working time of a terminal notification.
std::string FormatCompactDateTime(TDateTime t);
// "YYYYMMDDHHNNSSZZZ": the 17-character time text of a connection (remote login key).
std::string FormatKeyDateTime(TDateTime t);
// "YYYY-MM-DD HH:NN:SS": the form shown to people.
std::string FormatDisplayDateTime(TDateTime t);

// Reads the item form: 8 characters are a day at midnight, 17 characters get ".000"; then exactly
// "YYYYMMDD?HH:NN:SS.ZZZ" (the ninth character is not examined) naming a moment that exists.
std::optional<TDateTime> ParseItemDateTime(std::string_view text);

}  // namespace vardex
