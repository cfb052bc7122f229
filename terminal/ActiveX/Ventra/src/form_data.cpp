/*
 * Reads the form data a terminal sends. ParseFormDataPart splits a payload into its kind letter,
 * two 7-bit values and text. FormDataText appends or replaces the text according to the kind.
 * FormDataField picks one field, separated by carriage returns, out of the collected text, or
 * turns the first field into a UTC time stamp.
 */
#include "ventra/form_data.h"

#include <cstdio>
#include <ctime>

#include "ventra/frame_codec.h"

namespace ventra {

std::optional<FormDataPart> ParseFormDataPart(std::string_view payload) {
  // Requires at least the three header bytes and one of the kinds M, L, N, O or R.
  if (payload.size() < 3 || std::string_view("MLNOR").find(payload[0]) == std::string_view::npos) {
    return std::nullopt;
  }
  return FormDataPart{payload[0], Value7(payload[1]), Value7(payload[2]), payload.substr(3)};
}

bool FormDataText::Add(const FormDataPart& part) {
  // M, O and R start the text over while L and N append. Add returns true only for N, O and R, and
  // returns false when a part is refused for length.
  const bool replace = part.kind == 'M' || part.kind == 'O' || part.kind == 'R';
  const bool report = part.kind == 'N' || part.kind == 'O' || part.kind == 'R';
  // A part that replaces the text is measured alone: the previous form's data is not part of the
  // new one. Complete data ("R") is not measured.
  if (part.kind != 'R' && (replace ? 0 : text_.size()) + part.text.size() >= kLimit) return false;
  if (replace) {
    text_.assign(part.text);
  } else {
    text_.append(part.text);
  }
  return report;
}

std::optional<std::string> FormDataField(std::string_view data, int index) {
  // Index -1 reads the first field as seconds since 1970 and formats it in UTC as YYYYMMDDhhmmss:
  // 86400 gives 19700102000000. Text without a carriage return is returned as it is.
  if (index == -1) {
    const std::size_t cr = data.find('\r');
    if (cr == std::string_view::npos) return std::string(data);
    long long seconds = 0;
    std::sscanf(std::string(data.substr(0, cr)).c_str(), "%lld", &seconds);
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    if (!gmtime_r(&time, &utc)) return std::nullopt;
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &utc);
    return text;
  }
  if (index < 0) return std::nullopt;
  std::size_t at = 0;
  // Field n begins after the (n+1)th carriage return, so index 0 is the second field, and the last
  // field runs to the end of the text.
  for (int k = 0; k <= index; ++k) {
    const std::size_t cr = data.find('\r', at);
    if (cr == std::string_view::npos) return std::nullopt;
    at = cr + 1;
  }
  const std::size_t end = data.find('\r', at);
  return std::string(data.substr(at, end == std::string_view::npos ? end : end - at));
}

}  // namespace ventra
