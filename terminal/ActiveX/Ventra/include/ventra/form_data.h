// Form data from a terminal: the numbered frames "M", "L", "N", "O" and "R" carry the parts of one
// text (fields separated by CR) that is reported once complete and read field by field afterwards.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ventra {

struct FormDataPart {
  char kind = 0;  // "M" first, "L" middle, "N" last, "O" only part, "R" complete data
  int code = 0;
  int form_id = 0;
  std::string_view text;
};
// The payload of a numbered frame (after its number); nothing when it is no form-data part.
std::optional<FormDataPart> ParseFormDataPart(std::string_view payload);

// The form data collected from the parts.
class FormDataText {
 public:
  // The collected text stays below this; a part that would reach it is dropped.
  static constexpr std::size_t kLimit = 256;

  // Takes one part; true when the text is complete and to be reported.
  bool Add(const FormDataPart& part);
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// One field of form data, as wire bytes. index -1: the text before the first CR, a decimal count
// of seconds since 1970, as its universal time "%Y%m%d%H%M%S" (the whole text when there is no
// CR); index k >= 0: the text after CR number k + 1, up to the next CR. Nothing when the field
// does not exist.
std::optional<std::string> FormDataField(std::string_view data, int index);

}  // namespace ventra
