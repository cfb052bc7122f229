#include "ventra/code_page.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace ventra {

namespace {

// One conversion direction; an iconv descriptor keeps shift state, so calls are serialised.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error("unknown code page: " + (to == "UTF-8" ? from : to));
    }
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // skip_utf8: on an invalid or unmappable input character skip a whole UTF-8 sequence.
  std::string Convert(std::string_view in, bool skip_utf8) {
    std::lock_guard lock(mu_);
    std::string out(in.size() * 4 + 8, '\0');
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char* dst = out.data();
    std::size_t dst_left = out.size();
    auto grow = [&] {
      std::size_t used = static_cast<std::size_t>(dst - out.data());
      out.resize(out.size() * 2);
      dst = out.data() + used;
      dst_left = out.size() - used;
    };
    while (src_left > 0) {
      if (iconv(cd_, &src, &src_left, &dst, &dst_left) != static_cast<std::size_t>(-1)) break;
      if (errno == E2BIG) {
        grow();
        continue;
      }
      if (dst_left == 0) grow();
      // A C1 control the code page has no character for travels as its own byte, as the
      // terminals' ANSI conversion does: the date and time codes of a special item are such bytes.
      if (skip_utf8 && src_left >= 2 && static_cast<unsigned char>(src[0]) == 0xC2 &&
          (static_cast<unsigned char>(src[1]) & 0xE0) == 0x80) {
        *dst++ = src[1];
        --dst_left;
        src += 2;
        src_left -= 2;
        continue;
      }
      // Invalid or unmappable input: one "?" for the character, then go on.
      std::size_t skip = 1;
      if (skip_utf8) {
        while (skip < src_left && (static_cast<unsigned char>(src[skip]) & 0xC0) == 0x80) ++skip;
      }
      src += skip;
      src_left -= skip;
      *dst++ = '?';
      --dst_left;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(dst - out.data()));
    return out;
  }

 private:
  iconv_t cd_;
  std::mutex mu_;
};

}  // namespace

struct CodePage::Impl {
  Impl(const std::string& name) : to_wire(name, "UTF-8"), from_wire("UTF-8", name) {}
  Converter to_wire;
  Converter from_wire;
};

CodePage::CodePage(const std::string& name) : impl_(std::make_unique<Impl>(name)) {}
CodePage::~CodePage() = default;

std::unique_ptr<CodePage> CodePage::FromEnvironment() {
  if (const char* name = std::getenv("VARDEX_TERMINAL_CODEPAGE"); name && *name) {
    try {
      return std::make_unique<CodePage>(name);
    } catch (const std::runtime_error&) {
      // An unknown name falls back to the terminals' usual character set.
    }
  }
  return std::make_unique<CodePage>("WINDOWS-1250");
}

std::string CodePage::ToWire(std::string_view utf8) const {
  return impl_->to_wire.Convert(utf8, true);
}

std::string CodePage::FromWire(std::string_view bytes) const {
  return impl_->from_wire.Convert(bytes, false);
}

}  // namespace ventra
