// Calendar date and time of day as the management messages and terminal records carry them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace management {

// A local date and time with milliseconds. The value with every field 0 is the "never" of the
// terminal records (a zero date-time); every other value is a real calendar moment.
struct TDateTime {
  int Year = 0;
  int Month = 0;
  int Day = 0;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int MSec = 0;

  bool IsZero() const { return *this == TDateTime{}; }
  bool operator==(const TDateTime&) const = default;

  // The current local time.
  static TDateTime Now();
  // The moment when every field lies in its range (year 1 to 3999) and the day exists in its month.
  static std::optional<TDateTime> TryEncode(int year, int month, int day, int hour = 0,
                                            int minute = 0, int second = 0, int msec = 0);
};

// "YYYYMMDD HH:NN:SS.ZZZ": the date-time form of a message item.
std::string FormatItemDateTime(const TDateTime& t);
// "YYYYMMDD HH:NN:SS": the last working time of a terminal notification.
std::string FormatCompactDateTime(const TDateTime& t);
// "YYYYMMDDHHNNSSZZZ": the 17-character time text of a connection (remote login key).
std::string FormatKeyDateTime(const TDateTime& t);
// "YYYY-MM-DD HH:NN:SS": the form shown to people.
std::string FormatDisplayDateTime(const TDateTime& t);

// Reads the item form: 8 characters are a day at midnight, 17 characters get ".000"; then exactly
// "YYYYMMDD?HH:NN:SS.ZZZ" (the ninth character is not examined) naming a moment that exists.
std::optional<TDateTime> ParseItemDateTime(std::string_view text);

}  // namespace management
