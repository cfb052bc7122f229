/*
 * Keeps each event log as an append-only text file in the event store folder and mirrors every
 * entry to the system journal, or to the syslog socket when the journal refuses it. Each line is
 * an eight-digit hex CRC-32, a tab, then tab-separated escaped fields. A line whose checksum or
 * fields fail is skipped, so a torn or damaged line never stops reading. EventStoreFile numbers,
 * appends and clears under an exclusive flock. TNTServerEventLog loads one local log, sorted by
 * record number, and walks it in either direction.
 */
#include "platform/event_log.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "strini/custom_ini_file.h"
#include "strini/unique_fd.h"

namespace vardex {
namespace {

uint32_t Crc32(std::string_view data) {
  // The table is built once, on the first call; C++ runs a local static's initializer only once,
  // even with several threads.
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char ch : data) crc = table[(crc ^ ch) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

// Only the backslash and the characters that would break the line format are escaped: tab
// separates fields, and newline ends a record. Other control characters are copied as they are.
void AppendEscaped(std::string& out, std::string_view s) {
  for (char c : s) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

// A backslash at the end, or before any other letter, refuses the field and with it the whole
// line.
bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    if (++i == s.size()) return false;
    switch (s[i]) {
      case '\\':
        out += '\\';
        break;
      case 't':
        out += '\t';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

template <typename T>
bool ParseNumber(std::string_view s, T& out, int base = 10) {
  // The whole text must be a number, so "12x" and an empty text fail. from_chars accepts no
  // leading plus sign or space.
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
  return ec == std::errc() && end == s.data() + s.size();
}

// At end of file this stops early and shrinks out to the bytes actually read.
void ReadAt(int fd, off_t offset, size_t size, std::string& out, const std::string& path) {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        ::pread(fd, out.data() + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno("cannot read " + path);
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
}

void LockExclusive(int fd, const std::string& path) {
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) ThrowErrno("cannot lock " + path);
  }
}

std::string HostName() {
  char name[256] = {};
  // The buffer is zeroed and one byte less is passed, so the name stays terminated even when it is
  // truncated.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

int Severity(uint16_t event_type) {
  return event_type == kEventTypeError ? 3 : event_type == 2 ? 4 : 6;  // err, warning, info
}

// The entry's text as lines: the event log's texts begin with, and break lines by, "\r".
std::string JournalText(const std::string& message) {
  std::string text = message;
  for (char& c : text) {
    if (c == '\r') c = '\n';
  }
  // Leading breaks are dropped: "\rFirst\rSecond" becomes "First\nSecond", and a text of only
  // breaks becomes empty.
  const size_t first = text.find_first_not_of('\n');
  return text.substr(first == std::string::npos ? text.size() : first);
}

// One entry to the journal; false when no journal takes it.
bool SendToJournal(const std::string& ident, uint16_t event_type, uint32_t event_id,
                   uint32_t record, const std::string& message, const JournalFields& fields) {
  std::vector<std::string> items{
      "MESSAGE=" + JournalText(message),
      "PRIORITY=" + std::to_string(Severity(event_type)),
      "SYSLOG_FACILITY=3",  // daemon
      "SYSLOG_IDENTIFIER=" + ident,
      "VARDEX_EVENT_ID=" + std::to_string(event_id),
  };
  // A record of 0 means the store did not take the entry, so no record field is sent.
  if (record != 0) items.push_back("VARDEX_EVENT_RECORD=" + std::to_string(record));
  for (const auto& [name, value] : fields) items.push_back(name + "=" + value);
  std::vector<iovec> iov;
  // The iovecs point into the strings held by items. items is complete before this loop and is not
  // changed afterwards, so the pointers stay valid for the send.
  for (std::string& item : items) iov.push_back({item.data(), item.size()});
  return sd_journal_sendv(iov.data(), static_cast<int>(iov.size())) >= 0;
}

// One datagram to the local syslog socket, as syslog(3) would send it, without its process-wide
// state. A machine without a syslog socket simply does not get the entry.
void SendToSyslog(const std::string& ident, uint16_t event_type, const std::string& message) {
  // With facility daemon in the upper bits, an error gives <27> and an informational entry gives
  // <30>.
  const int priority = (3 << 3) | Severity(event_type);  // facility daemon
  std::string text;
  // Syslog takes one line: each line break becomes a space, leading spaces are removed, and the
  // text is cut to 8000 bytes.
  for (char c : message) text += c == '\r' || c == '\n' ? ' ' : c;
  const size_t first = text.find_first_not_of(' ');
  text.erase(0, first == std::string::npos ? text.size() : first);
  if (text.size() > 8000) text.resize(8000);

  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
  const std::string datagram = "<" + std::to_string(priority) + ">" + stamp + " " + ident + "[" +
                               std::to_string(::getpid()) + "]: " + text;

  UniqueFd sock(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (sock.get() < 0) return;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, "/dev/log", sizeof addr.sun_path - 1);
  ::sendto(sock.get(), datagram.data(), datagram.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
}

}  // namespace

std::string EventStoreFolder() {
  const char* env = std::getenv("VARDEX_EVENTLOG");
  return env != nullptr && *env != '\0' ? env : "/var/log/vardex/eventlog";
}

std::string EventStoreFile::Encode(const EventRecord& r) {
  // For record 5 the payload starts "5\t<time>\t<type>\t<category>\t<id>\t", followed by the
  // escaped source, the computer and one field per string. The checksum of exactly this payload is
  // written first.
  std::string payload = std::to_string(r.record_number) + "\t" + std::to_string(r.time) + "\t" +
                        std::to_string(r.type) + "\t" + std::to_string(r.category) + "\t" +
                        std::to_string(r.event_id) + "\t";
  AppendEscaped(payload, r.source);
  payload += '\t';
  AppendEscaped(payload, r.computer);
  for (const std::string& s : r.strings) {
    payload += '\t';
    AppendEscaped(payload, s);
  }
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", Crc32(payload));
  return std::string(crc) + "\t" + payload;
}

bool EventStoreFile::Decode(const std::string& line, EventRecord& r) {
  // The checksum is eight hex digits followed by a tab at index 8, and at least one payload byte
  // must follow.
  if (line.size() < 10 || line[8] != '\t') return false;
  const std::string_view payload = std::string_view(line).substr(9);
  uint32_t crc;
  if (!ParseNumber(std::string_view(line).substr(0, 8), crc, 16) || crc != Crc32(payload)) {
    return false;
  }
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = payload.find('\t', start);
    fields.push_back(payload.substr(start, tab == std::string_view::npos ? tab : tab - start));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // Five numbers, the source and the computer are required; any further fields are the strings.
  if (fields.size() < 7) return false;
  // Parsing goes into a temporary, so r is left unchanged when the line is refused. Record number
  // 0 is refused because Append and LogMessage use 0 to mean none.
  EventRecord parsed;
  if (!ParseNumber(fields[0], parsed.record_number) || parsed.record_number == 0 ||
      !ParseNumber(fields[1], parsed.time) || !ParseNumber(fields[2], parsed.type) ||
      !ParseNumber(fields[3], parsed.category) || !ParseNumber(fields[4], parsed.event_id) ||
      !Unescape(fields[5], parsed.source) || !Unescape(fields[6], parsed.computer)) {
    return false;
  }
  for (size_t i = 7; i < fields.size(); ++i) {
    std::string s;
    if (!Unescape(fields[i], s)) return false;
    parsed.strings.push_back(std::move(s));
  }
  r = std::move(parsed);
  return true;
}

uint32_t EventStoreFile::Append(EventRecord record) {
  const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
  std::error_code ec;
  // Mode 0755 is set only on a folder this call created. Errors here are ignored and surface when
  // open fails.
  if (!folder.empty() && std::filesystem::create_directories(folder, ec)) {
    std::filesystem::permissions(folder, std::filesystem::perms(0755), ec);
  }
  // O_APPEND places every write at the end of the file. The lock taken next serializes numbering
  // and writing among appenders and lasts until fd closes.
  UniqueFd fd(::open(path_.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (fd.get() < 0) ThrowErrno("cannot open " + path_);
  LockExclusive(fd.get(), path_);

  struct stat st;
  if (::fstat(fd.get(), &st) != 0) ThrowErrno("cannot examine " + path_);
  const off_t size = st.st_size;

  // The newest intact record gives the next number; search the tail, widening as needed.
  uint32_t last = 0;
  bool torn_tail = false;
  std::string chunk;
  // The window grows from 64 KiB to 256 KiB, 1 MiB and so on, until an intact record is found or
  // the window reaches the file's start. An empty or fully damaged file gives last 0 and therefore
  // record 1.
  for (off_t window = 64 * 1024;; window *= 4) {
    const off_t from = std::max<off_t>(0, size - window);
    ReadAt(fd.get(), from, static_cast<size_t>(size - from), chunk, path_);
    torn_tail = !chunk.empty() && chunk.back() != '\n';
    bool found = false;
    size_t end = chunk.rfind('\n');  // the end of the newest complete line
    while (end != std::string::npos) {
      const size_t nl = end == 0 ? std::string::npos : chunk.rfind('\n', end - 1);
      const size_t begin = nl == std::string::npos ? 0 : nl + 1;
      // A line beginning inside the window may have been cut by it, so the window is widened
      // instead of decoding that line.
      if (begin == 0 && from > 0) break;  // the first line of the window may be cut
      EventRecord r;
      if (Decode(chunk.substr(begin, end - begin), r)) {
        last = r.record_number;
        found = true;
        break;
      }
      end = nl;
    }
    if (found || from == 0) break;
  }

  record.record_number = last + 1;
  // After a torn tail, a newline comes first so the new record starts its own line. The fragment
  // then remains one line that Decode refuses.
  std::string line = (torn_tail ? "\n" : "") + Encode(record) + "\n";
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = ::write(fd.get(), line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowErrno("cannot write " + path_);
    written += static_cast<size_t>(n);
  }
  return record.record_number;
}

std::vector<EventRecord> EventStoreFile::ReadAll() const {
  std::vector<EventRecord> records;
  UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return records;
    ThrowErrno("cannot open " + path_);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) ThrowErrno("cannot examine " + path_);
  std::string text;
  // The file is read without the lock, up to the size fstat reported. An incomplete last line is
  // left out.
  ReadAt(fd.get(), 0, static_cast<size_t>(st.st_size), text, path_);
  size_t start = 0;
  while (start < text.size()) {
    const size_t nl = text.find('\n', start);
    if (nl == std::string::npos) break;  // a torn last record
    EventRecord r;
    if (Decode(text.substr(start, nl - start), r)) records.push_back(std::move(r));
    start = nl + 1;
  }
  return records;
}

void EventStoreFile::Clear() {
  // A missing file counts as already clear. Truncating in place keeps the file's owner and mode,
  // and the next Append numbers from 1 again.
  UniqueFd fd(::open(path_.c_str(), O_WRONLY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return;
    ThrowErrno("cannot open " + path_);
  }
  LockExclusive(fd.get(), path_);
  if (::ftruncate(fd.get(), 0) != 0) ThrowErrno("cannot clear " + path_);
}

EventLogWriter::EventLogWriter(std::string source, std::string store_folder, std::string log_name,
                               bool use_system_log)
    : source_(std::move(source)),
      store_folder_(std::move(store_folder)),
      log_name_(std::move(log_name)),
      use_system_log_(use_system_log) {}

bool EventLogWriter::LogMessage(const std::string& message, uint16_t event_type, uint16_t category,
                                uint32_t event_id, const JournalFields& fields) {
  // record stays 0 unless the store appends the entry, and the result is true only in that case.
  uint32_t record = 0;
  try {
    EventRecord r;
    r.time = static_cast<int64_t>(std::time(nullptr));
    r.type = event_type;
    r.category = category;
    r.event_id = event_id;
    r.source = source_;
    r.computer = HostName();
    r.strings.push_back(message);
    record = EventStoreFile(store_folder_ + "/" + log_name_).Append(std::move(r));
  } catch (const std::exception&) {
    // The system's log below still gets the entry.
  }
  if (use_system_log_ && !SendToJournal(source_, event_type, event_id, record, message, fields))
    SendToSyslog(source_, event_type, message);
  return record != 0;
}

TNTServerEventLog::TNTServerEventLog(std::string machine_name, std::string store_folder)
    : FMachineName(std::move(machine_name)), store_folder_(std::move(store_folder)) {}

TNTServerEventLog::TNTServerEventLog(std::string machine_name, TEventLogStartPos start,
                                     const std::string& log_name, std::string store_folder)
    : TNTServerEventLog(std::move(machine_name), std::move(store_folder)) {
  OpenLog(log_name, start);
}

void TNTServerEventLog::Close() {
  FActive = false;
  records_.clear();
  FNumEntries = 0;
  FOldRec = 0;
  FRecordOffset = 0;
  FBof = FEof = true;
}

bool TNTServerEventLog::OpenLog(const std::string& log_name, TEventLogStartPos start) {
  Close();
  // Only this machine's logs are read: the machine name must be empty or name this host.
  const bool local = FMachineName.empty() || SameIniName(FMachineName, HostName());
  // A slash or a leading dot is refused, so the name can only be a file directly in the store
  // folder.
  if (!local || log_name.empty() || log_name.find('/') != std::string::npos || log_name[0] == '.') {
    return false;
  }
  log_path_ = store_folder_ + "/" + log_name;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(log_path_, ec)) return false;
  try {
    records_ = EventStoreFile(log_path_).ReadAll();
  } catch (const std::exception&) {
    return false;
  }
  FActive = true;
  // Read's binary search needs this order; the sort is stable, so duplicate numbers keep their
  // file order.
  std::stable_sort(
      records_.begin(), records_.end(),
      [](const EventRecord& a, const EventRecord& b) { return a.record_number < b.record_number; });
  if (!records_.empty()) {
    FOldRec = records_.front().record_number;
    // The entry count is the span of numbers, not the number of records: records 3, 4 and 7 give
    // FOldRec 3 and FNumEntries 5. The offset counts from 1 at the oldest record.
    FNumEntries = records_.back().record_number - FOldRec + 1;
    FRecordOffset = start == sLast ? FNumEntries : 1;
    FBof = FEof = false;
  }
  return true;
}

bool TNTServerEventLog::Read(TEventLogReadDir direction) {
  if (!FActive || FNumEntries == 0) return false;
  FLogText.clear();
  // With records 3, 4 and 7, offset 5 wants record 7, while offset 3 wants record 5, which is
  // absent, so that read fails with cleared info.
  const uint32_t wanted = FOldRec + FRecordOffset - 1;
  const auto it =
      std::lower_bound(records_.begin(), records_.end(), wanted,
                       [](const EventRecord& r, uint32_t n) { return r.record_number < n; });
  const bool ok = it != records_.end() && it->record_number == wanted;
  if (ok) {
    FLogText = it->strings;
    FLogInfo.RecordNumber = FRecordOffset;
    // time holds seconds from std::time, which are added to FBaseDate as a fraction of days.
    FLogInfo.LogTime = FBaseDate + static_cast<double>(it->time) / 86400.0;
    FLogInfo.EventID = it->event_id;
    FLogInfo.EventCategory = it->category;
    FLogInfo.EventType = EventTypeText(it->type);
    FLogInfo.SourceName = it->source;
    FLogInfo.ComputerName = it->computer;
  } else {
    FLogInfo.RecordNumber = 0;
    FLogInfo.LogTime = FBaseDate;
    FLogInfo.EventType.clear();
    FLogInfo.SourceName.clear();
    FLogInfo.ComputerName.clear();
    FLogInfo.EventID = 0;
    FLogInfo.EventCategory = 0;
  }
  FLogInfo.LogText = FLogText;

  FBof = FEof = false;
  // The position moves even after a failed read, so gaps can be stepped over. At either end it
  // stays put and sets FBof or FEof.
  if (direction == rBackwards) {
    if (FRecordOffset <= 1) {
      FRecordOffset = 1;
      FBof = true;
    } else {
      --FRecordOffset;
    }
  } else {
    if (++FRecordOffset > FNumEntries) {
      FRecordOffset = FNumEntries;
      FEof = true;
    }
  }
  return ok;
}

void TNTServerEventLog::Clear() {
  // The loaded copy is emptied only after the file has been truncated; a failure leaves the open
  // log unchanged.
  if (!FActive) return;
  try {
    EventStoreFile(log_path_).Clear();
  } catch (const std::exception&) {
    return;
  }
  records_.clear();
  FNumEntries = 0;
  FOldRec = 0;
  FRecordOffset = 0;
  FBof = FEof = true;
}

void TNTServerEventLog::SourceNames(std::vector<std::string>& lines) const {
  lines.clear();
  std::error_code ec;
  // Lists the plain files that OpenLog would accept; a missing folder gives an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(store_folder_, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.' || !entry.is_regular_file(ec)) continue;
    lines.push_back(name);
  }
  std::sort(lines.begin(), lines.end());
}

std::string TNTServerEventLog::EventTypeText(uint16_t type) {
  switch (type) {
    case 1:
      return "ERROR";
    case 2:
      return "WARNING";
    case 4:
      return "INFORMATION";
    case 8:
      return "AUDIT SUCCESS";
    case 16:
      return "AUDIT FAILURE";
    default:
      return "UNKNOWN";
  }
}

}  // namespace vardex
