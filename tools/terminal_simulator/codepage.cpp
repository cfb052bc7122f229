#include "termsim/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace termsim {
namespace {

class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())), from_utf8_(from == "UTF-8") {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("unknown code page: " + from + " -> " + to);
    }
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts the whole input; an unconvertible or invalid input sequence is skipped one byte at
  // a time and leaves a '?' in the output.
  std::string Convert(std::string_view in) {
    std::string out;
    char buffer[256];
    char* in_ptr = const_cast<char*>(in.data());
    size_t in_left = in.size();
    while (in_left > 0) {
      char* out_ptr = buffer;
      size_t out_left = sizeof(buffer);
      size_t rc = iconv(cd_, &in_ptr, &in_left, &out_ptr, &out_left);
      out.append(buffer, out_ptr - buffer);
      if (rc != static_cast<size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: skip the offending byte (and any continuation bytes of a UTF-8
      // sequence) so that one bad character costs one '?'.
      out.push_back('?');
      ++in_ptr;
      --in_left;
      while (in_left > 0 && (static_cast<unsigned char>(*in_ptr) & 0xC0) == 0x80 && from_utf8_) {
        ++in_ptr;
        --in_left;
      }
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
  }

 private:
  iconv_t cd_;
  bool from_utf8_;
};

}  // namespace

std::string TerminalCodepageName() {
  const char* env = std::getenv("VARDEX_TERMINAL_CODEPAGE");
  if (env != nullptr && *env != '\0') {
    iconv_t probe = iconv_open(env, "UTF-8");
    if (probe != reinterpret_cast<iconv_t>(-1)) {
      iconv_close(probe);
      return env;
    }
  }
  return "WINDOWS-1250";  // the terminals' usual character set, also for an unknown name
}

// Converters are opened once per thread: iconv state is not shared between threads.
std::string ToTerminal(std::string_view utf8) {
  thread_local Iconv conv(TerminalCodepageName(), "UTF-8");
  return conv.Convert(utf8);
}

std::string FromTerminal(std::string_view bytes) {
  thread_local Iconv conv("UTF-8", TerminalCodepageName());
  return conv.Convert(bytes);
}

}  // namespace termsim
