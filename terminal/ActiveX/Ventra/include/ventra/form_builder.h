// Per-terminal builder of forms, change sets and display-command batches. It produces the bytes
// that go on the wire; connection checks and sending are the caller's. Texts are 8-bit (already
// in the terminal code page); a missing text is std::nullopt. Results are the control's codes:
// 0 or a position on success, a negative code on refusal (a refusal changes nothing).
// Not thread-safe: the host serialises the calls for one terminal.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ventra {

// A finished form: numbered-frame payloads ("F", c, a, fid, piece), or for a terminal that takes
// large frames one payload for the "@F" frame.
struct FinishedForm {
  bool large = false;
  std::vector<std::string> payloads;
};

class FormBuilder {
 public:
  static constexpr std::size_t kFormLimit = 510;      // form + keyboard list + display buffer
  static constexpr std::size_t kKeyboardLimit = 128;  // keyboard list with its placeholder
  static constexpr std::size_t kDisplayLimit = 509;   // display buffer
  static constexpr std::size_t kChangeSetLimit = 64;
  static constexpr int kMaxElements = 32;
  static constexpr std::size_t kFormPiece = 57;

  // Form building.
  void Begin(int fid, int flags);
  int ChooseFont(int font, bool graphic);
  int PutText(std::optional<std::string_view> text);
  int PutEditBox(int size, std::optional<std::string_view> def, int flags);
  int PutButton(int xresult, std::optional<std::string_view> text, int flags);
  int PutComboBox(int active, std::optional<std::string_view> values, int flags);
  int PutSpecial(std::optional<std::string_view> text);
  int KeybCommand(int key, int index, int flags);
  int StartFormDisplayCommands(bool graphic);
  int Finish(int active, bool large_frames, FinishedForm& out);
  bool building() const { return building_; }

  // Change set for the shown form.
  void OpenChangeSet();
  bool change_set_open() const { return change_set_open_; }
  int SetEditBox(int poz, std::string_view text);
  int ChangeComboBox(int poz, int select);
  // Closes the open change set (or an empty fresh one) and answers the numbered-frame payload.
  std::string CloseChangeSet(int flags, int scrollto);

  // Stand-alone batch of display commands.
  void StartDisplayBatch();
  int TakeDisplayBatch(std::string& payload);  // -202 when no batch is being collected

  // Display commands, into the batch or into the form being built.
  int DisplayText(std::optional<std::string_view> text);
  int DisplayNewLine();
  int DisplayClear();
  int DisplayClearLine();
  int DisplaySetCursorPos(int x, int y);
  int DisplaySetCursorPixelPos(int x, int y);
  int DisplaySetRelativeCursorPixelPos(int x, int y);
  int DisplayShowCursor(bool visible);
  int DisplayChooseFont(int font_id, int mode);
  int DisplaySetWrapMode(int mode);
  int DisplaySetLineHeight(int line_height, int baseline);
  int DisplayShowBitmap(int x, int y, int bitmap_id, int mode);
  int DisplayFillRect(int x1, int y1, int x2, int y2, int mode);

  // Element texts: control characters other than BS, LF and CR become 0x7F, so that the element
  // markers never occur inside a text.
  static std::string Clean(std::string_view text);
  // A pixel coordinate as one byte: clamped to -95..159, plus 96.
  static char Pixel(int v);

 private:
  enum class DisplayMode { kOff, kBatch, kInForm };

  std::size_t KeyboardSize() const { return keyboard_.empty() ? 0 : keyboard_.size() + 2; }
  std::size_t DisplaySize() const {
    if (display_mode_ != DisplayMode::kInForm) return display_.size();
    return display_.empty() ? 0 : display_.size() + 2;
  }
  bool BreaksTotal(std::size_t form_add, std::size_t keyboard_add, std::size_t display_add) const;
  int AppendToForm(std::string_view piece);
  int AppendElement(std::string_view piece);
  int AppendDisplay(std::string_view command);

  bool building_ = false;
  std::string form_;  // three header bytes, then the elements
  int fid_ = 0;
  char flags_ = 0;
  int elements_ = 0;
  std::string keyboard_;  // 3-byte entries; the two placeholder bytes are implied
  DisplayMode display_mode_ = DisplayMode::kOff;
  std::string display_;  // commands; inside a form the two placeholder bytes are implied
  bool change_set_open_ = false;
  std::string change_set_;
};

}  // namespace ventra
