// Conversion between the UTF-8 texts of the library boundary and the 8-bit texts of the wire.
// The terminals' code page is Windows-1250 unless VARDEX_TERMINAL_CODEPAGE names another.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace ventra {

class CodePage {
 public:
  // name: an iconv encoding name; throws std::runtime_error when iconv does not know it.
  explicit CodePage(const std::string& name);
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  // VARDEX_TERMINAL_CODEPAGE when set and known, otherwise Windows-1250.
  static std::unique_ptr<CodePage> FromEnvironment();

  // Characters without a counterpart become "?". Safe to call from several threads.
  std::string ToWire(std::string_view utf8) const;
  std::string FromWire(std::string_view bytes) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ventra
