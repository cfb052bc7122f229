// The machine's event log: the service writes its error entries to the event store, a folder with
// one append-only file per log ("Application") that managers read with TNTServerEventLog, and to
// the system's log: the journal with its priority and fields, or syslog where no journal runs.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "strini/date_time.h"

namespace vardex {

inline constexpr const char* kApplicationLog = "Application";
inline constexpr uint16_t kEventTypeError = 1;

// VARDEX_EVENTLOG when set and not empty, otherwise /var/log/vardex/eventlog.
std::string EventStoreFolder();

struct EventRecord {
  uint32_t record_number = 0;
  int64_t time = 0;  // UTC seconds since 1970
  uint16_t type = 0;
  uint16_t category = 0;
  uint32_t event_id = 0;
  std::string source;
  std::string computer;
  std::vector<std::string> strings;
};

// One log file of the store. Records are lines protected by a checksum: a record torn by a
// crash is skipped by readers, and the next append starts on a fresh line and reuses its number.
class EventStoreFile {
 public:
  explicit EventStoreFile(std::string path) : path_(std::move(path)) {}

  // Appends with the next record number and returns it. Raises std::system_error.
  uint32_t Append(EventRecord record);
  // Every intact record, oldest first. A missing file has none; raises on other errors.
  std::vector<EventRecord> ReadAll() const;
  void Clear();

  static std::string Encode(const EventRecord& record);
  static bool Decode(const std::string& line, EventRecord& record);

 private:
  std::string path_;
};

// Fields of a journal entry beyond its text: upper-case names (VARDEX_TERMINAL_ADDRESS) and
// their values.
using JournalFields = std::vector<std::pair<std::string, std::string>>;

// Writes entries of one source, as the service's log call does. Never raises: the event log is
// where failures go, so its own failure is only reported through the result (the event store's).
// The system's log gets every entry the store gets: in the journal with the entry's priority, the
// source as its identifier, VARDEX_EVENT_ID, VARDEX_EVENT_RECORD (its record number in the
// store) and the given fields.
class EventLogWriter {
 public:
  explicit EventLogWriter(std::string source = "VardexService",
                          std::string store_folder = EventStoreFolder(),
                          std::string log_name = kApplicationLog, bool use_system_log = true);

  bool LogMessage(const std::string& message, uint16_t event_type = kEventTypeError,
                  uint16_t category = 0, uint32_t event_id = 0, const JournalFields& fields = {});

 private:
  std::string source_;
  std::string store_folder_;
  std::string log_name_;
  bool use_system_log_;
};

enum TEventLogReadDir { rForwards, rBackwards };
enum TEventLogStartPos { sFirst, sLast };

struct TLogInfoRecord {
  uint32_t RecordNumber = 0;
  TDateTime LogTime = 0;
  std::vector<std::string> LogText;
  std::string EventType;
  uint32_t EventID = 0;
  uint16_t EventCategory = 0;
  std::string SourceName;
  std::string ComputerName;
};

// Walks one log of the store record by record. Positions count from 1 (the oldest record) to
// the number of records when the log was opened. Failures never raise: a log that cannot be
// opened gives an inactive reader, an unreadable record an empty entry.
class TNTServerEventLog {
 public:
  // An inactive reader; OpenLog opens a log later. An empty machine name (or this computer's
  // name) is this computer; the logs of other computers cannot be opened.
  explicit TNTServerEventLog(std::string machine_name,
                             std::string store_folder = EventStoreFolder());
  // Opens the log, positioned at the newest record when start is sLast, else at the oldest.
  TNTServerEventLog(std::string machine_name, TEventLogStartPos start, const std::string& log_name,
                    std::string store_folder = EventStoreFolder());

  bool OpenLog(const std::string& log_name, TEventLogStartPos start);
  bool Read(TEventLogReadDir direction);
  void Clear();
  // The names of all logs of the machine.
  void SourceNames(std::vector<std::string>& lines) const;

  bool Active() const { return FActive; }
  bool Bof() const { return FBof; }
  bool Eof() const { return FEof; }
  uint32_t NumEntries() const { return FNumEntries; }
  const TLogInfoRecord& LogInfo() const { return FLogInfo; }

  static std::string EventTypeText(uint16_t type);
  static constexpr TDateTime FBaseDate = 25569;  // 1 January 1970 00:00:00

 private:
  void Close();

  std::string FMachineName;
  std::string store_folder_;
  std::string log_path_;
  std::vector<EventRecord> records_;  // snapshot taken at open, by record number
  std::vector<std::string> FLogText;
  bool FActive = false;
  uint32_t FNumEntries = 0;
  uint32_t FRecordOffset = 0;
  uint32_t FOldRec = 0;
  bool FBof = true;
  bool FEof = true;
  TLogInfoRecord FLogInfo;
};

}  // namespace vardex
