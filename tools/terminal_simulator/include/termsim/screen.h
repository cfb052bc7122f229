// What a terminal shows and how a worker answers it: forms with their elements, change sets of
// the shown form, display text and display commands, laid out as rows of text. All texts here are
// 8-bit characters of the terminal code page, as they travel on the wire.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace termsim {

enum class DisplayKind { kGraphic, kText };  // 128x64 pixels with fonts, or 4x20 characters

// A worker's action that the shown content cannot take ("no active edit box", ...).
class ActionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Element {
  enum class Kind { kEditBox, kButton, kComboBox, kSpecial };
  Kind kind = Kind::kEditBox;
  int position = -1;  // among the input elements (edit box, button, combo box), else -1
  int flags = 0;      // the flag bits as they travelled
  int size = 0;       // edit box: the six size bits
  int result = 0;     // button: its result code
  int selected = 0;   // combo box: the chosen item
  std::string text;   // edit box content, button caption, special text
  std::vector<std::string> items;  // combo box values
};

struct KeyCommand {
  int key = 0;
  int flags = 0;
  int index = 0;
};

// The form data a terminal sends when the worker submits: result code and the values of the
// form's edit boxes and combo boxes in order (the sender puts the time stamp in front).
struct FormAnswer {
  int fid = 0;
  int code = 0;
  std::vector<std::string> values;
};

class Screen {
 public:
  explicit Screen(DisplayKind kind);

  // Content from the host. ShowForm takes the form content after its three header bytes.
  // Malformed content is shown as far as it could be read; error() then says what was wrong.
  void ShowForm(int flags, int active, int fid, std::string_view content);
  void ApplyChangeSet(std::string_view payload);  // after the letter "E"
  void WriteDisplay(std::string_view bytes);      // display text with escape sequences
  void Clear();                                   // a terminal that starts afresh

  // Worker actions on the shown form. They throw ActionError when the form cannot take them.
  void Type(std::string_view text);
  FormAnswer Enter();
  std::optional<FormAnswer> Key(int code);  // an answer unless the key only edited text
  FormAnswer Button(int result);
  FormAnswer Scan(std::string_view text);

  std::vector<std::string> Rows() const { return grid_; }
  int rows() const { return rows_; }
  int columns() const { return cols_; }
  bool form_active() const { return form_active_; }
  int form_id() const { return fid_; }
  int form_flags() const { return form_flags_; }
  int active() const { return active_; }
  int scroll() const { return scroll_; }
  int change_flags() const { return change_flags_; }
  int font() const { return font_; }
  bool cursor_visible() const { return cursor_visible_; }
  const std::vector<Element>& elements() const { return elements_; }
  const std::vector<KeyCommand>& key_commands() const { return keys_; }
  const std::string& error() const { return error_; }

 private:
  Element* InputElement(int position);
  Element& ActiveElement(Element::Kind kind, const char* what);
  FormAnswer Answer(int code) const;
  void CheckDataSize(const Element& changed) const;
  void SetText(Element& box, std::string text);  // refused when the form data would grow too long
  void SetFont(int font);
  void Layout();
  void RunDisplayCommands(std::string_view bytes);
  void ScrollToCursor();
  void Put(char c);
  void NewLine();

  DisplayKind kind_;
  int rows_ = 0;
  int cols_ = 0;
  int font_ = 0;
  std::vector<std::string> grid_;
  int cursor_row_ = 0;  // display text: rows_ when the cursor stands below the last row
  int cursor_col_ = 0;
  bool cursor_visible_ = true;

  bool form_active_ = false;
  int fid_ = 0;
  int form_flags_ = 0;
  int active_ = -1;
  int scroll_ = 0;
  bool scroll_set_ = false;
  int change_flags_ = 0;
  bool form_shown_ = false;  // the form, not display text, is what the display shows
  std::vector<Element> elements_;
  std::vector<KeyCommand> keys_;
  struct Piece {  // the form in order: a text, or an element of elements_
    int element = -1;
    std::string text;
  };
  std::vector<Piece> pieces_;
  std::string form_display_;  // display commands inside the form
  std::string error_;
};

}  // namespace termsim
