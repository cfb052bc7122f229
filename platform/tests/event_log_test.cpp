/*
 * Tests the on-disk event store, the reader that walks it and the writer that fills it.
 * EventStoreFile encodes, decodes and appends numbered records in a file named after its log.
 * TNTServerEventLog opens one such file in a folder and steps through it with Read, Bof and Eof,
 * exposing each entry through LogInfo. EventLogWriter appends entries of its source to the store
 * and also sends them to the journal. Each test builds its logs in a fresh TempFolder, so the
 * tests share no state.
 */
#include "platform/event_log.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "journal_socket.h"
#include "temp_folder.h"

namespace vardex {
namespace {

using testing::JournalEntry;
using testing::JournalSocket;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Builds an error record with a fixed time of 1700000000 seconds and a fixed computer, so records
// differ only in text and source.
EventRecord Entry(const std::string& text, const std::string& source = "VardexService") {
  EventRecord r;
  r.time = 1700000000;
  r.type = kEventTypeError;
  r.source = source;
  r.computer = "stroj";
  r.strings = {text};
  return r;
}

// Reads the whole log in one direction and returns the texts in reading order.
std::vector<std::string> Walk(TNTServerEventLog& log, TEventLogReadDir dir) {
  std::vector<std::string> texts;
  // The guard caps a walk at 1000 reads, so a reader whose Bof or Eof never turns true ends in a
  // mismatch instead of hanging.
  for (int guard = 0; guard < 1000; ++guard) {
    const bool ok = log.Read(dir);
    texts.push_back(ok && !log.LogInfo().LogText.empty() ? log.LogInfo().LogText[0] : "<none>");
    if (dir == rBackwards ? log.Bof() : log.Eof()) break;
  }
  return texts;
}

TEST(EventStoreFile, RecordsSurviveEveryCharacter) {
  // The text carries a carriage return, a tab, a newline, a backslash and non-ASCII letters, and
  // an empty string follows it; all must survive encoding.
  EventRecord r = Entry("\rChyba\tna\nterminálu \\ 10.0.0.5");
  r.strings.push_back("");
  r.record_number = 7;
  r.event_id = 0xC0000001;
  EventRecord back;
  ASSERT_TRUE(EventStoreFile::Decode(EventStoreFile::Encode(r), back));
  EXPECT_EQ(back.strings, r.strings);
  EXPECT_EQ(back.event_id, r.event_id);
  EXPECT_EQ(back.record_number, 7u);
  std::string damaged = EventStoreFile::Encode(r);
  // Flipping one bit at byte 20 must make Decode refuse the record, just as it refuses empty
  // input.
  damaged[20] ^= 1;
  EXPECT_FALSE(EventStoreFile::Decode(damaged, back));
  EXPECT_FALSE(EventStoreFile::Decode("", back));
}

TEST(TNTServerEventLog, EmptyAndMissingLogs) {
  TempFolder dir;
  WriteFile(dir / "Application", "");
  for (auto start : {sFirst, sLast}) {
    TNTServerEventLog log("", start, "Application", dir.path());
    EXPECT_TRUE(log.Active());
    EXPECT_TRUE(log.Bof());
    EXPECT_TRUE(log.Eof());
    EXPECT_FALSE(log.Read(rBackwards));
  }
  // A log with no file behind it is inactive, reads nothing, and counts as being at both ends.
  TNTServerEventLog missing("", sLast, "System", dir.path());
  EXPECT_FALSE(missing.Active());
  EXPECT_TRUE(missing.Bof() && missing.Eof());
  EXPECT_FALSE(missing.Read(rForwards));
  // A computer name or a log name with a parent step is refused outright.
  TNTServerEventLog remote("another-computer", sLast, "Application", dir.path());
  EXPECT_FALSE(remote.Active());
  TNTServerEventLog escape("", sLast, "../Application", dir.path());
  EXPECT_FALSE(escape.Active());
}

TEST(TNTServerEventLog, WalksEveryRecordOnceInEitherDirection) {
  TempFolder dir;
  EventStoreFile file(dir / "Application");
  file.Append(Entry("one"));
  file.Append(Entry("two", "OtherSource"));
  file.Append(Entry("three"));

  // Starting at sLast puts the reader past the newest record, so backward reads give record
  // numbers 3, 2, 1 and Bof turns true after the oldest.
  TNTServerEventLog log("", sLast, "Application", dir.path());
  ASSERT_EQ(log.NumEntries(), 3u);
  std::vector<uint32_t> positions;
  while (!log.Bof()) {
    ASSERT_TRUE(log.Read(rBackwards));
    positions.push_back(log.LogInfo().RecordNumber);
  }
  EXPECT_EQ(positions, (std::vector<uint32_t>{3, 2, 1}));

  // OpenLog resets the position, so one reader can walk the same log again from the other end.
  log.OpenLog("Application", sFirst);
  EXPECT_EQ(Walk(log, rForwards), (std::vector<std::string>{"one", "two", "three"}));
  log.OpenLog("Application", sFirst);
  log.Read(rForwards);
  // The second forward read lands on "two", whose source differs from the others, which shows that
  // the fields come from each record.
  ASSERT_TRUE(log.Read(rForwards));
  const TLogInfoRecord& info = log.LogInfo();
  EXPECT_EQ(info.SourceName, "OtherSource");
  EXPECT_EQ(info.EventType, "ERROR");
  EXPECT_EQ(info.ComputerName, "stroj");
  // LogTime counts days from FBaseDate: 1700000000 / 86400 is about 19675.926 days.
  EXPECT_DOUBLE_EQ(info.LogTime, TNTServerEventLog::FBaseDate + 1700000000 / 86400.0);
}

TEST(TNTServerEventLog, TornAndDamagedRecords) {
  TempFolder dir;
  const std::string path = dir / "Application";
  EventStoreFile file(path);
  file.Append(Entry("one"));
  file.Append(Entry("two"));
  // A crash in the middle of the third record.
  const std::string third = EventStoreFile::Encode([] {
    EventRecord r = Entry("three");
    r.record_number = 3;
    return r;
  }());
  WriteFile(path, ReadFile(path) + third.substr(0, third.size() / 2));
  {
    TNTServerEventLog log("", sLast, "Application", dir.path());
    // The torn tail is not counted, so only two entries remain and a backward walk gives "two",
    // "one".
    EXPECT_EQ(log.NumEntries(), 2u);
    EXPECT_EQ(Walk(log, rBackwards), (std::vector<std::string>{"two", "one"}));
  }
  // The next record starts on its own line and takes the torn record's number.
  EXPECT_EQ(file.Append(Entry("three again")), 3u);
  // Numbering goes on from the reused number.
  EXPECT_EQ(file.Append(Entry("four")), 4u);

  // A damaged record inside the log reads as an empty entry; the walk goes on past it.
  std::string text = ReadFile(path);
  // Replaces the "w" of "two" with "X", damaging the second record without changing the file's
  // length.
  text[text.find("two") + 1] = 'X';
  WriteFile(path, text);
  TNTServerEventLog log("", sFirst, "Application", dir.path());
  // The damaged record still counts as an entry, so four are reported.
  EXPECT_EQ(log.NumEntries(), 4u);
  EXPECT_EQ(Walk(log, rForwards),
            (std::vector<std::string>{"one", "<none>", "three again", "four"}));
  log.OpenLog("Application", sFirst);
  log.Read(rForwards);
  // A failed read leaves RecordNumber 0 and an empty EventType rather than the fields of the
  // record before it.
  EXPECT_FALSE(log.Read(rForwards));
  EXPECT_EQ(log.LogInfo().RecordNumber, 0u);
  EXPECT_EQ(log.LogInfo().EventType, "");
}

TEST(TNTServerEventLog, ClearEmptiesTheLogAndNumbersRestart) {
  TempFolder dir;
  EventStoreFile file(dir / "Application");
  file.Append(Entry("one"));
  TNTServerEventLog log("", sLast, "Application", dir.path());
  // After Clear, numbering restarts: the next append gets number 1.
  log.Clear();
  EXPECT_EQ(log.NumEntries(), 0u);
  EXPECT_FALSE(log.Read(rBackwards));
  EXPECT_EQ(file.Append(Entry("fresh")), 1u);
}

TEST(EventLogWriter, WritesErrorEntriesOfItsSource) {
  TempFolder dir;
  EventLogWriter writer("VardexService", dir.path().string(), kApplicationLog, false);
  EXPECT_TRUE(writer.LogMessage("\rVardex není korektně nastaven."));
  EventLogWriter other("Jiny", dir.path().string(), "System", false);
  // A second writer with another source, the "System" log and event type 4 creates a second log
  // file.
  EXPECT_TRUE(other.LogMessage("x", 4));

  TNTServerEventLog log("", sLast, "Application", dir.path());
  // The newest Application record is the first writer's; LogMessage without a type writes an error
  // with event ID 0 and category 0.
  ASSERT_TRUE(log.Read(rBackwards));
  EXPECT_EQ(log.LogInfo().LogText, std::vector<std::string>{"\rVardex není korektně nastaven."});
  EXPECT_EQ(log.LogInfo().SourceName, "VardexService");
  EXPECT_EQ(log.LogInfo().EventType, "ERROR");
  EXPECT_EQ(log.LogInfo().EventID, 0u);
  EXPECT_EQ(log.LogInfo().EventCategory, 0u);
  std::vector<std::string> names;
  // SourceNames lists the log files in the folder, "Application" and "System", not the writers'
  // sources.
  log.SourceNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Application", "System"}));

  // The folder path lies under the file "Application", so it cannot exist; LogMessage reports the
  // loss by returning false.
  EventLogWriter broken("VardexService", dir / "Application/not-a-folder", kApplicationLog, false);
  EXPECT_FALSE(broken.LogMessage("lost"));
}

// Every entry of the event store reaches the journal too, with its priority, the source as its
// identifier, its record number in the store and the caller's fields; a line break of the text
// ("\r") is a line break there.
TEST(EventLogWriter, EntriesReachTheJournalWithTheirFields) {
  JournalSocket journal;
  // Needs the right to make a mount namespace; the test is skipped when the machine refuses it.
  if (!journal.Refusal().empty())
    GTEST_SKIP() << "no journal of the test's own: " << journal.Refusal();
  TempFolder dir;
  EventLogWriter writer("VardexService", dir.path().string());
  ASSERT_TRUE(writer.LogMessage(
      "\rChyba VentraOnFormData:\r!!! CHYBA !!!\rInvalid object name 'X'.", kEventTypeError, 0, 0,
      {{"VARDEX_TERMINAL_ADDRESS", "127.20.1.2"},
       {"VARDEX_TERMINAL_NAME", "Lis 1"},
       {"VARDEX_DATABASE", "Vyroba"},
       {"VARDEX_SQL_ERROR", "208"}}));
  ASSERT_TRUE(writer.LogMessage("varování", 2));

  // Waits up to 10 seconds for the first datagram, then takes every entry already queued.
  const auto entries = journal.Entries(std::chrono::seconds(10));
  ASSERT_EQ(entries.size(), 2u);
  const JournalEntry& e = entries[0];
  // The leading "\r" is dropped and each inner "\r" becomes "\n".
  EXPECT_EQ(e.at("MESSAGE"), "Chyba VentraOnFormData:\n!!! CHYBA !!!\nInvalid object name 'X'.");
  // The error type maps to priority 3 and type 2 maps to priority 4, and VARDEX_EVENT_RECORD
  // matches each entry's number in the store.
  EXPECT_EQ(e.at("PRIORITY"), "3");
  EXPECT_EQ(e.at("SYSLOG_IDENTIFIER"), "VardexService");
  EXPECT_EQ(e.at("VARDEX_EVENT_ID"), "0");
  EXPECT_EQ(e.at("VARDEX_EVENT_RECORD"), "1");
  EXPECT_EQ(e.at("VARDEX_TERMINAL_ADDRESS"), "127.20.1.2");
  EXPECT_EQ(e.at("VARDEX_TERMINAL_NAME"), "Lis 1");
  EXPECT_EQ(e.at("VARDEX_DATABASE"), "Vyroba");
  EXPECT_EQ(e.at("VARDEX_SQL_ERROR"), "208");
  EXPECT_EQ(entries[1].at("PRIORITY"), "4");
  EXPECT_EQ(entries[1].at("VARDEX_EVENT_RECORD"), "2");
  EXPECT_EQ(EventStoreFile(dir / "Application").ReadAll().size(), 2u);  // the store as before
}

TEST(EventLogWriter, ConcurrentWritersNumberEveryRecordOnce) {
  TempFolder dir;
  std::vector<std::thread> threads;
  // Four threads, each with its own writer, write 25 messages apiece; the store must then hold 100
  // records numbered 1 to 100 with no gap or repeat.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      EventLogWriter writer("VardexService", dir.path().string(), kApplicationLog, false);
      for (int i = 0; i < 25; ++i) writer.LogMessage("m");
    });
  }
  for (auto& t : threads) t.join();
  const auto records = EventStoreFile(dir / "Application").ReadAll();
  ASSERT_EQ(records.size(), 100u);
  for (uint32_t i = 0; i < records.size(); ++i) EXPECT_EQ(records[i].record_number, i + 1);
}

TEST(TNTServerEventLog, EventTypeTexts) {
  // Type 3 is no single listed flag, so it reads as "UNKNOWN".
  const std::pair<uint16_t, const char*> cases[] = {{1, "ERROR"},          {2, "WARNING"},
                                                    {4, "INFORMATION"},    {8, "AUDIT SUCCESS"},
                                                    {16, "AUDIT FAILURE"}, {3, "UNKNOWN"}};
  for (const auto& [type, text] : cases) EXPECT_EQ(TNTServerEventLog::EventTypeText(type), text);
}

}  // namespace
}  // namespace vardex
