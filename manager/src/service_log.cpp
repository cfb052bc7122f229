/*
 * Reads the service's entries of the application log and shapes them for display. ReadServiceLog
 * walks the log from its last record back to the beginning, keeps only records whose source is
 * kServiceEventSource, and shifts each time by the local hour offset from CurrentHourShift. It
 * stores each text both as one line for the list and with CRLF breaks for the detail. LogDetail
 * turns the stored text back into line feeds.
 */
#include "manager/service_log.h"

#include <cstdio>
#include <ctime>

namespace vardex {
namespace {

void ReplaceAll(std::string& s, const std::string& what, const std::string& with) {
  // Searching restarts after the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

std::string FormatTime(TDateTime aTime) {
  const DateTimeParts p = DecodeDateTime(aTime);
  char text[32];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d %02d:%02d:%02d", p.day, p.month, p.year, p.hour,
                p.minute, p.second);
  return text;
}

}  // namespace

// Returns the local hour minus the UTC hour, wrapped into 0..23. For example, UTC 22 and local 0
// give -22, and 24 is added to give 2.
int HourShift(int aUtcHour, int aLocalHour) {
  const int shift = aLocalHour - aUtcHour;
  return shift < 0 ? shift + 24 : shift;
}

int CurrentHourShift() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{}, local{};
  gmtime_r(&now, &utc);
  localtime_r(&now, &local);
  return HourShift(utc.tm_hour, local.tm_hour);
}

std::vector<TLogEntry> ReadServiceLog(TNTServerEventLog& aLog, int aHourShift) {
  std::vector<TLogEntry> entries;
  while (!aLog.Bof()) {
    aLog.Read(rBackwards);
    const TLogInfoRecord& r = aLog.LogInfo();
    if (r.SourceName != kServiceEventSource) continue;
    std::string text;
    for (const std::string& line : r.LogText) text += (text.empty() ? "" : "\r\n") + line;
    // The shift is added as a fraction of a day; a shift of 2 adds 2/24.
    entries.push_back({FormatTime(r.LogTime + aHourShift / 24.0), r.EventType,
                       std::to_string(r.EventCategory), std::to_string(r.EventID), OneLine(text),
                       text});
  }
  return entries;
}

// Turns every CRLF pair into one space, then each remaining CR or LF into a space. For example,
// "a\r\nb\nc" becomes "a b c".
std::string OneLine(const std::string& aText) {
  std::string s = aText;
  ReplaceAll(s, "\r\n", " ");
  for (char& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return s;
}

std::string LogDetail(const std::string& aFullPopis) {
  std::string s = aFullPopis;
  ReplaceAll(s, "\r\n", "\n");
  for (char& c : s) {
    if (c == '\r') c = '\n';
  }
  // Drops every leading line that holds nothing but blanks.
  size_t start = 0;
  // start moves past each line break until the first character that is not a space or tab. For
  // example, " \n\t\nText" keeps only "Text"; in "\n  x" the blanks before x stay.
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n') {
      start = i + 1;
    } else if (s[i] != ' ' && s[i] != '\t') {
      break;
    }
  }
  return s.substr(start);
}

}  // namespace vardex
