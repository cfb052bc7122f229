// Form data as terminals send it: numbered payloads ("M", "L", "N", "O", "R" parts, or anything
// else) collected into the text, and each text reported read back field by field as the host
// reads it, converted from the terminals' code page.
//
// Input: the payloads after their frame number, each ended by NUL as on the wire; longer ones than
// a frame holds are passed over.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "ventra/code_page.h"
#include "ventra/form_data.h"
#include "ventra/frame_codec.h"

namespace {

using namespace ventra;

void Check(bool holds) {
  if (!holds) std::abort();
}

// Reads every field of a reported text and checks that they make up the text after its stamp.
void ReadBack(const CodePage& code_page, const std::string& text) {
  std::optional<std::string> stamp = FormDataField(text, -1);
  const std::size_t first_cr = text.find('\r');
  Check(first_cr != std::string::npos || stamp == text);
  if (stamp) code_page.FromWire(*stamp);
  std::string joined;
  int index = 0;
  for (std::optional<std::string> field; (field = FormDataField(text, index)); ++index) {
    if (index > 0) joined += '\r';
    joined += *field;
    code_page.FromWire(*field);
  }
  Check(first_cr == std::string::npos ? index == 0 : joined == text.substr(first_cr + 1));
  Check(!FormDataField(text, -2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const CodePage code_page("WINDOWS-1250");
  FormDataText form_data;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    const std::size_t end = std::min(input.find('\0'), input.size());
    const std::string_view payload = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
    if (payload.size() + 2 > kMaxFrameText) continue;  // no frame is that long
    std::optional<FormDataPart> part = ParseFormDataPart(payload);
    if (!part) continue;
    Check(part->code < 128 && part->form_id < 128);
    const bool report = form_data.Add(*part);
    Check(form_data.text().size() < FormDataText::kLimit);
    if (report) ReadBack(code_page, form_data.text());
  }
  return 0;
}
