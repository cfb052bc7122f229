/*
 * Reads and writes whole files. ReadTextFile returns UTF-8 whatever byte order mark the file
 * starts with. WriteFileAtomically replaces a file by renaming a temporary over it, so readers see
 * either the old content or the new. Both report failure by throwing through ThrowErrno.
 */
#include "strini/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>
#include <vector>

#include "strini/text.h"
#include "strini/unique_fd.h"

namespace vardex {
namespace {

// Unpaired surrogates and a dangling odd byte become U+FFFD.
std::string Utf16ToUtf8(const std::string& bytes, size_t start, bool big_endian) {
  std::string out;
  auto unit = [&](size_t i) -> uint32_t {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    return big_endian ? (b0 << 8 | b1) : (b1 << 8 | b0);
  };
  size_t i = start;
  // Moves one two-byte unit at a time. A high surrogate is paired only when a full second unit
  // follows; otherwise AppendUtf8 turns it into U+FFFD. With five bytes after start, the fifth is
  // left over and gets one U+FFFD after the loop.
  for (; i + 1 < bytes.size(); i += 2) {
    uint32_t cp = unit(i);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
      const uint32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    AppendUtf8(out, cp);  // a lone surrogate becomes U+FFFD there
  }
  if (i < bytes.size()) AppendUtf8(out, 0xFFFD);
  return out;
}

}  // namespace

std::string ReadTextFile(const std::string& file_name) {
  UniqueFd fd(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) ThrowErrno("cannot open " + file_name);
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno("cannot read " + file_name);
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  // Only these three marks are recognised, and the mark itself is dropped. Anything else,
  // including a file too short to hold a mark, comes back byte for byte.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  if (bytes.compare(0, 2, "\xFF\xFE") == 0) return Utf16ToUtf8(bytes, 2, false);
  if (bytes.compare(0, 2, "\xFE\xFF") == 0) return Utf16ToUtf8(bytes, 2, true);
  return bytes;
}

void WriteFileAtomically(const std::string& file_name, const std::string& bytes, mode_t mode) {
  struct stat existing;
  // An existing target keeps its own permission bits, including setuid, setgid and sticky. The
  // mode argument applies only to a new file.
  if (::stat(file_name.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

  // The temporary sits in the target's directory, so the rename stays on one file system. mkostemp
  // rewrites the X's in place, hence the writable copy.
  std::string temp_name = file_name + ".XXXXXX";
  std::vector<char> pattern(temp_name.begin(), temp_name.end());
  pattern.push_back('\0');
  UniqueFd fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.get() < 0) ThrowErrno("cannot create a temporary file beside " + file_name);
  temp_name.assign(pattern.data());

  // errno is saved across unlink so the error thrown describes the failed step, not the cleanup.
  auto fail = [&](const std::string& what) {
    const int saved = errno;
    ::unlink(temp_name.c_str());
    errno = saved;
    ThrowErrno(what);
  };
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("cannot write " + temp_name);
    }
    written += static_cast<size_t>(n);
  }
  if (::fchmod(fd.get(), mode) != 0) fail("cannot set the permissions of " + temp_name);
  // Flushing before the rename keeps a crash from leaving the name on a file whose data never
  // reached the disk.
  if (::fsync(fd.get()) != 0) fail("cannot flush " + temp_name);
  // release hands over the descriptor so UniqueFd does not close it a second time.
  if (::close(fd.release()) != 0) fail("cannot close " + temp_name);
  if (::rename(temp_name.c_str(), file_name.c_str()) != 0) fail("cannot replace " + file_name);
}

}  // namespace vardex
