/*
 * Builds the byte payloads that describe a terminal form, its change sets and its batches of
 * display commands. Begin opens a form with a 3-byte header. The Put methods append elements,
 * KeybCommand collects keyboard bytes and the Display methods collect display commands in separate
 * buffers, and in form mode all three share one size limit. Finish joins the keyboard and display
 * blocks onto the form and cuts the result into payloads. OpenChangeSet and StartDisplayBatch end
 * any form in progress and start their own buffers. Failures are negative codes; success is 0 or
 * an element index.
 */
#include "ventra/form_builder.h"

#include <algorithm>

#include "ventra/frame_codec.h"

namespace ventra {

namespace {

constexpr char kEsc = '\x1B';

char Low(int v) { return static_cast<char>(v & 0xFF); }

}  // namespace

// Control bytes 0x01 to 0x1F other than backspace, newline and carriage return become 0x7F, so
// user text never holds the 0x01 that ends an element or the other low marker bytes this builder
// writes; the zero byte and bytes above 0x7F pass unchanged.
std::string FormBuilder::Clean(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 0x01 && c <= 0x1F && c != '\b' && c != '\n' && c != '\r') c = '\x7F';
  }
  return out;
}

// Clamps to -95..159 and adds 96, giving bytes 1 to 255, so a coordinate is never the zero byte
// that ends a frame: -95 gives 1, 0 gives 96, and 200 is clamped to 159 and gives 255.
char FormBuilder::Pixel(int v) { return static_cast<char>(std::clamp(v, -95, 159) + 96); }

// The form, keyboard and display buffers share one limit; an addition to any of them is refused
// when the sum would reach kFormLimit, so the total stays below it.
bool FormBuilder::BreaksTotal(std::size_t form_add, std::size_t keyboard_add,
                              std::size_t display_add) const {
  return form_.size() + form_add + KeyboardSize() + keyboard_add + DisplaySize() + display_add >=
         kFormLimit;
}

// Discards any pending keyboard and display commands. The two blank header bytes are held for
// Finish, which overwrites them for large frames and skips the whole 3-byte header otherwise.
void FormBuilder::Begin(int fid, int flags) {
  fid_ = fid;
  flags_ = Low(flags);
  form_.assign({' ', ' ', Byte7(fid)});
  elements_ = 0;
  keyboard_.clear();
  display_.clear();
  display_mode_ = DisplayMode::kOff;
  change_set_open_ = false;
  building_ = true;
}

int FormBuilder::AppendToForm(std::string_view piece) {
  // Returns -3 and appends nothing when the piece would break the shared limit.
  if (BreaksTotal(piece.size(), 0, 0)) return -3;
  form_.append(piece);
  return 0;
}

int FormBuilder::AppendElement(std::string_view piece) {
  // On success returns the element's index counting from 0, which cannot be mistaken for an error
  // code; a piece refused for size uses up no index.
  if (elements_ >= kMaxElements) return -5;
  if (int rc = AppendToForm(piece); rc != 0) return rc;
  return elements_++;
}

int FormBuilder::ChooseFont(int font, bool graphic) {
  // Only accepted while the form holds just its 3-byte header. The range is checked before the
  // building state, so a bad font gives -4 even outside a form.
  if (font < 0 || font > 9) return -4;
  if (!building_) return -1;
  if (!graphic) return -200;
  if (form_.size() > 3) return -201;
  return AppendToForm(std::string{'\x06', 'R', static_cast<char>('0' + font)});
}

int FormBuilder::PutText(std::optional<std::string_view> text) {
  if (!building_) return -1;
  // A missing text appends nothing and counts as success.
  if (!text) return 0;
  if (text->size() >= kFormLimit) return -4;
  return AppendToForm(Clean(*text));
}

int FormBuilder::PutEditBox(int size, std::optional<std::string_view> def, int flags) {
  if (!building_) return -1;
  std::string_view value = def.value_or(std::string_view{});
  if (size < 1 || size > 168 || static_cast<std::size_t>(size) < value.size()) return -4;
  // Flags with none of bits 5 to 7 set fall back to 0x80. The third byte takes flag bit 8 into bit
  // 6 plus the low six bits of size, and the fourth carries flag bits 9 to 15: flags 0 and size 10
  // give 0x01 0x80 0x8A 0x80, then the default text and the closing 0x01.
  int f = (flags & 0xE0) != 0 ? flags : 0x80;
  std::string piece{'\x01', Low(f), static_cast<char>(0x80 | ((f >> 2) & 0x40) | (size & 0x3F)),
                    static_cast<char>(0x80 | ((f >> 9) & 0x7F))};
  piece += Clean(value);
  piece += '\x01';
  return AppendElement(piece);
}

int FormBuilder::PutButton(int xresult, std::optional<std::string_view> text, int flags) {
  if (!building_) return -1;
  if (!text || text->size() > 50) return -4;
  int f = (flags & 0xE0) != 0 ? flags : 0x80;
  // The low five bits of xresult and the top three flag bits: xresult 3 with flags 0 gives 0x83.
  std::string piece{'\x02', static_cast<char>((xresult & 0x1F) | (f & 0xE0))};
  piece += Clean(*text);
  piece += '\x01';
  return AppendElement(piece);
}

int FormBuilder::PutComboBox(int active, std::optional<std::string_view> values, int flags) {
  if (!building_) return -1;
  if (!values || values->size() > 500) return -4;
  int f = (flags & 0xE0) != 0 ? flags : 0x80;
  // The active index keeps its low three bits and the flags supply bits 3 to 7: active 2 with
  // flags 0 gives 0x82.
  std::string piece{'\x03', static_cast<char>((active & 0x07) | (f & 0xF8))};
  piece += Clean(*values);
  piece += '\x01';
  return AppendElement(piece);
}

int FormBuilder::PutSpecial(std::optional<std::string_view> text) {
  if (!building_) return -1;
  if (!text || text->size() > 30) return -4;
  std::string piece{'\x05'};
  piece += Clean(*text);
  piece += '\x01';
  // Goes through AppendToForm, not AppendElement, so it takes no element index and returns 0 on
  // success.
  return AppendToForm(piece);
}

int FormBuilder::KeybCommand(int key, int index, int flags) {
  if (!building_) return -1;
  if ((key & 0xFF) == 0) return -4;
  // The first command also reserves 2 bytes for the 0x04 and 0x01 that Finish wraps around a
  // non-empty keyboard block. Each command adds 3 bytes and must fit both the keyboard limit and
  // the shared total.
  std::size_t placeholder = keyboard_.empty() ? 2 : 0;
  if (KeyboardSize() + placeholder + 3 >= kKeyboardLimit) return -3;
  if (BreaksTotal(0, placeholder + 3, 0)) return -3;
  keyboard_ += Low(key);
  // A low flag byte below 32 is replaced by 0x80, and the index gets its top bit set, so neither
  // byte falls in the low marker range.
  keyboard_ += (flags & 0xFF) >= 32 ? Low(flags) : '\x80';
  keyboard_ += Low(index | 0x80);
  return 0;
}

int FormBuilder::StartFormDisplayCommands(bool graphic) {
  if (!building_) return -1;
  if (!graphic) return -200;
  // From here the display commands belong to the form; Finish puts them after 0x06 'S'.
  display_mode_ = DisplayMode::kInForm;
  display_.clear();
  return 0;
}

int FormBuilder::Finish(int active, bool large_frames, FinishedForm& out) {
  if (!building_) return -1;
  if (!keyboard_.empty()) {
    form_ += '\x04';
    form_ += keyboard_;
    form_ += '\x01';
  }
  if (display_mode_ == DisplayMode::kInForm && !display_.empty()) {
    form_ += "\x06S";
    form_ += display_;
  }
  // From here no Put call succeeds until the next Begin.
  building_ = false;
  display_mode_ = DisplayMode::kOff;
  keyboard_.clear();
  display_.clear();
  // The low five bits of the active element with the top bit set: active 2 gives 0x82.
  char a = static_cast<char>((active & 0x1F) | 0x80);
  out = FinishedForm{};
  if (large_frames) {
    // A large frame carries the whole form in one payload. The header becomes the flags with 0x83,
    // which sets the same first-piece and last-piece bits as below, then the active byte, with the
    // form id kept in the third byte.
    form_[0] = static_cast<char>(flags_ | 0x83);
    form_[1] = a;
    out.large = true;
    out.payloads.push_back(std::move(form_));
    form_.clear();
    return 0;
  }
  // The content after the 3-byte header is cut into kFormPiece chunks. Each chunk is prefixed with
  // 'F', a control byte, the active byte and the form id. Bit 0 marks the first piece and bit 1
  // the last: for content of 2.5 pieces and flags 0, the three payloads get 0x81, 0x80 and 0x82.
  // Empty content gives no payload.
  std::string_view content = std::string_view(form_).substr(3);
  for (std::size_t at = 0; at < content.size(); at += kFormPiece) {
    int c = (Unsigned(flags_) & 0xFD) | 0x81;
    if (at > 0) c &= ~0x01;
    if (at + kFormPiece >= content.size()) c |= 0x02;
    std::string payload{'F', static_cast<char>(c), a, Byte7(fid_)};
    payload.append(content.substr(at, kFormPiece));
    out.payloads.push_back(std::move(payload));
  }
  form_.clear();
  return 0;
}

void FormBuilder::OpenChangeSet() {
  // Also ends any form or display command in progress.
  change_set_.assign({'E', '\x80', '\x80'});
  change_set_open_ = true;
  building_ = false;
  display_mode_ = DisplayMode::kOff;
}

int FormBuilder::SetEditBox(int poz, std::string_view text) {
  if (!change_set_open_) return -1;
  if (change_set_.size() + text.size() + 4 >= kChangeSetLimit) return -3;
  // Each change adds a position byte with its top bit set; an edit box then adds its text and a
  // carriage return. The 0x40 bit in the second header byte marks that the set holds a change.
  change_set_ += static_cast<char>((poz & 0x1F) | 0x80);
  change_set_.append(text);
  change_set_ += '\r';
  change_set_[1] = static_cast<char>(change_set_[1] | 0x40);
  return 0;
}

int FormBuilder::ChangeComboBox(int poz, int select) {
  if (!change_set_open_) return -1;
  // The same bound as SetEditBox written differently: size + 4 must stay below kChangeSetLimit.
  if (change_set_.size() + 4 > kChangeSetLimit - 1) return -3;
  change_set_ += static_cast<char>((poz & 0x1F) | 0x80);
  change_set_ += static_cast<char>((select & 0x07) | 0x80);
  change_set_[1] = static_cast<char>(change_set_[1] | 0x40);
  return 0;
}

std::string FormBuilder::CloseChangeSet(int flags, int scrollto) {
  // A close without an open set still returns a bare header. The flags go into the low five bits
  // of the second byte. A scroll target other than -1 goes into the third byte and sets 0x20 in
  // the second: flags 0 and scrollto 4 with no changes give 'E' 0xA0 0x84. The set is moved out,
  // so the next one must start with OpenChangeSet.
  if (!change_set_open_) change_set_.assign({'E', '\x80', '\x80'});
  change_set_open_ = false;
  change_set_[1] = static_cast<char>(change_set_[1] | (flags & 0x1F));
  if (scrollto != -1) {
    change_set_[2] = static_cast<char>(change_set_[2] | (scrollto & 0x1F));
    change_set_[1] = static_cast<char>(change_set_[1] | 0x20);
  }
  return std::move(change_set_);
}

void FormBuilder::StartDisplayBatch() {
  change_set_open_ = false;
  building_ = false;
  display_.clear();
  // In batch mode the commands form a payload of their own, checked only against kDisplayLimit and
  // not against the form total.
  display_mode_ = DisplayMode::kBatch;
}

int FormBuilder::TakeDisplayBatch(std::string& payload) {
  // Hands the commands over and ends batch mode, so each batch is taken only once.
  if (display_mode_ != DisplayMode::kBatch) return -202;
  display_mode_ = DisplayMode::kOff;
  payload = std::move(display_);
  display_.clear();
  return 0;
}

int FormBuilder::AppendDisplay(std::string_view command) {
  // In form mode the first command also reserves the 2 bytes of the 0x06 'S' that Finish puts
  // before the block, and each command counts against the shared total too. This limit is
  // inclusive: the buffer may reach kDisplayLimit exactly.
  std::size_t placeholder = display_mode_ == DisplayMode::kInForm && display_.empty() ? 2 : 0;
  if (DisplaySize() + placeholder + command.size() > kDisplayLimit) return -203;
  if (display_mode_ == DisplayMode::kInForm && BreaksTotal(0, 0, placeholder + command.size())) {
    return -3;
  }
  display_.append(command);
  return 0;
}

int FormBuilder::DisplayText(std::optional<std::string_view> text) {
  if (display_mode_ == DisplayMode::kOff) return -202;
  // Text up to 511 bytes, cleaned like form text.
  if (!text || text->size() >= 512) return -4;
  return AppendDisplay(Clean(*text));
}

int FormBuilder::DisplayNewLine() {
  if (display_mode_ == DisplayMode::kOff) return -202;
  return AppendDisplay("\n");
}

int FormBuilder::DisplayClear() {
  if (display_mode_ == DisplayMode::kOff) return -202;
  return AppendDisplay(std::string{kEsc, 't'});
}

int FormBuilder::DisplayClearLine() {
  if (display_mode_ == DisplayMode::kOff) return -202;
  return AppendDisplay(std::string{kEsc, 'C'});
}

int FormBuilder::DisplaySetCursorPos(int x, int y) {
  if (display_mode_ == DisplayMode::kOff) return -202;
  // Cells are clamped to 0..31 and sent as 0x40..0x5F: an x of 40 becomes 31 and is sent as 0x5F.
  return AppendDisplay(std::string{kEsc, '=', static_cast<char>(0x40 | std::clamp(x, 0, 31)),
                                   static_cast<char>(0x40 | std::clamp(y, 0, 31))});
}

int FormBuilder::DisplaySetCursorPixelPos(int x, int y) {
  if (display_mode_ == DisplayMode::kOff) return -202;
  return AppendDisplay(std::string{kEsc, 'P', Pixel(x), Pixel(y)});
}

int FormBuilder::DisplaySetRelativeCursorPixelPos(int x, int y) {
  if (display_mode_ == DisplayMode::kOff) return -202;
  return AppendDisplay(std::string{kEsc, 'p', Pixel(x), Pixel(y)});
}

int FormBuilder::DisplayShowCursor(bool visible) {
  if (display_mode_ == DisplayMode::kOff) return -202;
  return AppendDisplay(std::string{kEsc, visible ? 's' : 'h'});
}

int FormBuilder::DisplayChooseFont(int font_id, int mode) {
  if (display_mode_ == DisplayMode::kOff) return -202;
  if (font_id < 0 || font_id > 15 || mode < 0 || mode > 3) return -4;
  // The mode goes in bits 4 and 5 and the font in the low four bits: font 5 with mode 2 gives
  // 0x65.
  return AppendDisplay(std::string{kEsc, 'F', static_cast<char>(0x40 | (mode << 4) | font_id)});
}

int FormBuilder::DisplaySetWrapMode(int mode) {
  if (display_mode_ == DisplayMode::kOff) return -202;
  if (mode < 0 || mode > 2) return -4;
  return AppendDisplay(std::string{kEsc, 'W', static_cast<char>('0' + mode)});
}

int FormBuilder::DisplaySetLineHeight(int line_height, int baseline) {
  if (display_mode_ == DisplayMode::kOff) return -202;
  // A line height of 0..63 is sent as 0x40..0x7F; the baseline is encoded as a pixel value.
  if (line_height < 0 || line_height > 63) return -4;
  return AppendDisplay(
      std::string{kEsc, 'L', static_cast<char>(0x40 | line_height), Pixel(baseline)});
}

int FormBuilder::DisplayShowBitmap(int x, int y, int bitmap_id, int mode) {
  if (display_mode_ == DisplayMode::kOff) return -202;
  // Mode 0..2 and id 0..15 give a byte of 0x40..0x6F, followed by the pixel position.
  if (bitmap_id < 0 || bitmap_id > 15 || mode < 0 || mode > 2) return -4;
  return AppendDisplay(std::string{kEsc, 'B', static_cast<char>(0x40 | (mode << 4) | bitmap_id),
                                   Pixel(x), Pixel(y)});
}

int FormBuilder::DisplayFillRect(int x1, int y1, int x2, int y2, int mode) {
  if (display_mode_ == DisplayMode::kOff) return -202;
  if (mode < 0 || mode > 2) return -4;
  // The mode is sent as a digit '0' to '2', then both corners as pixel bytes.
  return AppendDisplay(std::string{kEsc, 'R', static_cast<char>('0' + mode), Pixel(x1), Pixel(y1),
                                   Pixel(x2), Pixel(y2)});
}

}  // namespace ventra
