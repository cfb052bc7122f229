// Calendar time as the settings store and the database layer exchange it: days since
// 30 December 1899 00:00 (day zero), the time of day as the fraction.
#pragma once

namespace vardex {

using TDateTime = double;

struct DateTimeParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0, millisecond = 0;
};

// False when a part is out of range or the date does not exist (30 February); then `out` is
// left alone. Years run from 1 to 9999.
bool TryEncodeDateTime(const DateTimeParts& parts, TDateTime& out);

// The parts of a value, with the time of day rounded to the nearest millisecond.
DateTimeParts DecodeDateTime(TDateTime value);

}  // namespace vardex
