// The service's entries of the machine's "Application" event log as the log viewer lists them:
// newest first, only the service's own source, times moved by the viewer's hour shift.
#pragma once

#include <string>
#include <vector>

#include "platform/event_log.h"

namespace vardex {

inline constexpr const char* kServiceEventSource = "VardexService";

struct TLogEntry {
  std::string Cas;        // "dd.mm.yyyy hh:nn:ss", moved by the shift
  std::string Typ;        // the event type's text
  std::string Kategorie;  // decimal
  std::string Udalost;    // the event id, decimal
  std::string Popis;      // the text on one line
  std::string FullPopis;  // the text with its line breaks
};

// The shift the viewer adds to the log's UTC times: the current local hour minus the current
// UTC hour, plus 24 when that is below 0. It is taken from the hours of one moment, so every
// entry is shown with today's shift, whatever the daylight-saving state at its own time.
int HourShift(int aUtcHour, int aLocalHour);
int CurrentHourShift();

// Walks the reader's log from its newest record to its oldest. The reader is opened by the caller
// (positioned at the newest record); an inactive reader gives no entries.
std::vector<TLogEntry> ReadServiceLog(TNTServerEventLog& aLog, int aHourShift);

// The entry's text on one line: CR LF, then a lone CR or LF, each become one blank.
std::string OneLine(const std::string& aText);
// The detail of an entry: its text with line feeds as line breaks and without its leading lines
// that are empty or blank.
std::string LogDetail(const std::string& aFullPopis);

}  // namespace vardex
