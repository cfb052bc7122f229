#include "installer/package_owner.h"

#include "platform/process.h"

namespace vardex {

std::string DpkgPackageOwner(const std::string& file) {
  std::string output;
  if (RunProgram({"dpkg-query", "--search", file}, &output) != 0) return {};
  // "<packages>: <path>" a line; a pattern would match other paths too, so only the file itself
  // counts (diversions are reported as "diversion by ..." and never match).
  const std::string suffix = ": " + file;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    start = end + 1;
    if (line.size() > suffix.size() &&
        line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        line.rfind("diversion by ", 0) != 0) {
      return line.substr(0, line.size() - suffix.size());
    }
  }
  return {};
}

}  // namespace vardex
