#include "termsim/screen.h"

#include <algorithm>
#include <charconv>

namespace termsim {
namespace {

constexpr char kEsc = '\x1B';
constexpr int kPixelWidth = 128;
constexpr int kPixelHeight = 64;
constexpr size_t kMaxFormData = 255;  // the host drops form data of 256 characters or more
constexpr size_t kTimeStampLength = 10;

int Unsigned(char c) { return static_cast<unsigned char>(c); }

// Reads an element's text up to its 0x01 terminator; false when the terminator is missing.
bool ReadText(std::string_view content, size_t& i, std::string& text) {
  size_t end = content.find('\x01', i);
  if (end == std::string_view::npos) {
    text.assign(content.substr(i));
    i = content.size();
    return false;
  }
  text.assign(content.substr(i, end - i));
  i = end + 1;
  return true;
}

std::vector<std::string> SplitItems(const std::string& values) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= values.size() && !values.empty()) {
    size_t end = values.find('\r', start);
    if (end == std::string::npos) end = values.size();
    items.push_back(values.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

}  // namespace

Screen::Screen(DisplayKind kind) : kind_(kind) {
  SetFont(0);
  Clear();
}

void Screen::Clear() {
  grid_.assign(rows_, std::string(cols_, ' '));
  cursor_row_ = cursor_col_ = 0;
  form_active_ = form_shown_ = false;
  elements_.clear();
  keys_.clear();
  pieces_.clear();
  form_display_.clear();
  active_ = -1;
}

void Screen::SetFont(int font) {
  static constexpr int kRows[] = {8, 5, 4};
  static constexpr int kCols[] = {21, 16, 14};
  int new_rows = 4, new_cols = 20;
  if (kind_ == DisplayKind::kGraphic) {
    font_ = font >= 0 && font <= 2 ? font : 0;
    new_rows = kRows[font_];
    new_cols = kCols[font_];
  }
  if (new_rows == rows_ && new_cols == cols_) return;
  std::vector<std::string> grid(new_rows, std::string(new_cols, ' '));
  for (int r = 0; r < std::min(new_rows, rows_); ++r) {
    grid[r].replace(0, std::min(new_cols, cols_), grid_[r], 0, std::min(new_cols, cols_));
  }
  grid_ = std::move(grid);
  rows_ = new_rows;
  cols_ = new_cols;
  cursor_row_ = std::min(cursor_row_, rows_ - 1);
  cursor_col_ = std::min(cursor_col_, cols_ - 1);
}

void Screen::ShowForm(int flags, int active, int fid, std::string_view content) {
  Clear();
  error_.clear();
  fid_ = fid;
  form_flags_ = flags;
  scroll_ = 0;
  scroll_set_ = false;
  change_flags_ = 0;
  int inputs = 0;
  auto fail = [&](const char* what) {
    if (error_.empty()) error_ = what;
  };
  auto add = [&](Element e) {
    if (e.kind != Element::Kind::kSpecial) e.position = inputs++;
    elements_.push_back(std::move(e));
    pieces_.push_back({static_cast<int>(elements_.size()) - 1, {}});
  };
  size_t i = 0;
  while (i < content.size()) {
    int marker = Unsigned(content[i]);
    if (marker > 0x06) {
      size_t end = i;
      while (end < content.size() && Unsigned(content[end]) > 0x06) ++end;
      pieces_.push_back({-1, std::string(content.substr(i, end - i))});
      i = end;
      continue;
    }
    ++i;
    Element e;
    switch (marker) {
      case 0x01: {  // edit box: three flag bytes, default text
        if (i + 3 > content.size()) {
          fail("truncated edit box");
          i = content.size();
          break;
        }
        int b1 = Unsigned(content[i]), b2 = Unsigned(content[i + 1]), b3 = Unsigned(content[i + 2]);
        i += 3;
        e.kind = Element::Kind::kEditBox;
        e.flags = b1 | ((b2 & 0x40) << 2) | ((b3 & 0x7F) << 9);
        e.size = b2 & 0x3F;
        if (!ReadText(content, i, e.text)) fail("unterminated edit box");
        add(std::move(e));
        break;
      }
      case 0x02:    // button: result code and flags in one byte, caption
      case 0x03: {  // combo box: chosen item and flags in one byte, CR-separated values
        if (i >= content.size()) {
          fail("truncated element");
          break;
        }
        int b = Unsigned(content[i++]);
        std::string text;
        if (!ReadText(content, i, text)) fail("unterminated element");
        if (marker == 0x02) {
          e.kind = Element::Kind::kButton;
          e.result = b & 0x1F;
          e.flags = b & 0xE0;
          e.text = std::move(text);
        } else {
          e.kind = Element::Kind::kComboBox;
          e.selected = b & 0x07;
          e.flags = b & 0xF8;
          e.items = SplitItems(text);
        }
        add(std::move(e));
        break;
      }
      case 0x04:  // keyboard commands: key, flags, index; up to 0x01
        while (i < content.size() && content[i] != '\x01') {
          if (i + 3 > content.size()) {
            i = content.size();
            break;
          }
          int flags = Unsigned(content[i + 1]);
          keys_.push_back(
              {Unsigned(content[i]), flags == 0x80 ? 0 : flags, Unsigned(content[i + 2]) & 0x7F});
          i += 3;
        }
        if (i >= content.size()) fail("unterminated keyboard commands");
        ++i;
        break;
      case 0x05:
        e.kind = Element::Kind::kSpecial;
        if (!ReadText(content, i, e.text)) fail("unterminated special element");
        add(std::move(e));
        break;
      case 0x06:  // font choice, or the display commands that end the form
        if (i < content.size() && content[i] == 'R' && i + 1 < content.size()) {
          SetFont(content[i + 1] - '0');
          i += 2;
        } else if (i < content.size() && content[i] == 'S') {
          form_display_.assign(content.substr(i + 1));
          i = content.size();
        } else {
          fail("unknown 0x06 element");
          i = content.size();
        }
        break;
      default:
        fail("unexpected 0x00 in form");
        break;
    }
  }
  active_ = active < inputs ? active : -1;
  form_active_ = form_shown_ = true;
  Layout();
}

void Screen::ApplyChangeSet(std::string_view payload) {
  if (payload.size() < 2) {
    error_ = "truncated change set";
    return;
  }
  int flags = Unsigned(payload[0]);
  int scroll = Unsigned(payload[1]);
  change_flags_ = flags & 0x1F;
  if (flags & 0x20) {
    scroll_ = scroll & 0x1F;
    scroll_set_ = true;
  }
  size_t i = 2;
  while (i < payload.size()) {
    Element* e = InputElement(Unsigned(payload[i++]) & 0x1F);
    if (e != nullptr && e->kind == Element::Kind::kEditBox) {
      size_t end = payload.find('\r', i);
      if (end == std::string_view::npos) {
        error_ = "change of an edit box without its CR";
        end = payload.size();
      }
      e->text.assign(payload.substr(i, end - i));
      i = end + 1;
    } else if (e != nullptr && e->kind == Element::Kind::kComboBox && i < payload.size()) {
      e->selected = Unsigned(payload[i++]) & 0x07;
    } else {
      error_ = "change for an element that is not an edit box or combo box";
      break;
    }
  }
  // Flag 2 ends the form: it stays on the display but takes no more input.
  if (change_flags_ & 0x02) form_active_ = false;
  if (form_shown_) Layout();
}

void Screen::WriteDisplay(std::string_view bytes) {
  form_active_ = form_shown_ = false;
  RunDisplayCommands(bytes);
}

void Screen::Layout() {
  std::vector<std::string> rows(1, std::string(cols_, ' '));
  int r = 0, c = 0, active_row = -1;
  // The terminal's row rule: a row that reaches the width is ended at once, the cursor standing
  // at the start of the next row; a CR or LF then ends that next row too, so after a full row it
  // leaves an empty one. The host builds its screens on this: full-width rows, "\r" an empty row.
  auto put = [&](char ch) {
    if (r >= static_cast<int>(rows.size())) rows.resize(r + 1, std::string(cols_, ' '));
    rows[r][c] = ch;
    if (++c == cols_) {
      ++r;
      c = 0;
    }
  };
  auto text = [&](const std::string& s) {
    for (size_t k = 0; k < s.size(); ++k) {
      char ch = s[k];
      if (ch == '\n' || ch == '\r') {
        if (ch == '\r' && k + 1 < s.size() && s[k + 1] == '\n') ++k;
        ++r;
        c = 0;
      } else if (ch == '\b') {
        c = std::max(0, c - 1);
      } else {
        put(ch);
      }
    }
  };
  for (const Piece& piece : pieces_) {
    if (piece.element < 0) {
      text(piece.text);
      continue;
    }
    const Element& e = elements_[piece.element];
    if (e.position >= 0 && e.position == active_) active_row = r;
    switch (e.kind) {
      case Element::Kind::kEditBox: {
        size_t width = std::clamp(e.size == 0 ? 64 : e.size, 1, cols_);
        std::string shown = e.text.size() > width ? e.text.substr(e.text.size() - width) : e.text;
        shown.resize(width, '_');
        for (char ch : shown) put(ch == '\n' || ch == '\r' ? ' ' : ch);  // one row per box
        break;
      }
      case Element::Kind::kButton:
        // A button is drawn with a frame: its caption and a column either side, so that a
        // caption of the row width less 2 fills one row.
        put('[');
        text(e.text);
        put(']');
        break;
      case Element::Kind::kComboBox:
        if (e.selected < static_cast<int>(e.items.size())) text(e.items[e.selected]);
        break;
      case Element::Kind::kSpecial:
        break;
    }
  }
  // The host's scroll position holds once given; until then the active element stays in view.
  int first = scroll_;
  if (!scroll_set_ && active_row >= first + rows_) first = active_row - rows_ + 1;
  for (int k = 0; k < rows_; ++k) {
    int source = first + k;
    grid_[k] = source < static_cast<int>(rows.size()) ? rows[source] : std::string(cols_, ' ');
  }
  cursor_row_ = cursor_col_ = 0;
  RunDisplayCommands(form_display_);
}

// Display text keeps the row rule of forms. After the last row is filled or ended the cursor
// stands below it; the display scrolls only when that row is drawn on or ended in turn, so that
// a full-width text on the last row stays there.
void Screen::ScrollToCursor() {
  if (cursor_row_ < rows_) return;
  grid_.erase(grid_.begin());
  grid_.push_back(std::string(cols_, ' '));
  cursor_row_ = rows_ - 1;
}

void Screen::NewLine() {
  ScrollToCursor();
  cursor_col_ = 0;
  ++cursor_row_;
}

void Screen::Put(char c) {
  ScrollToCursor();
  grid_[cursor_row_][cursor_col_] = c;
  if (++cursor_col_ == cols_) {
    cursor_col_ = 0;
    ++cursor_row_;
  }
}

void Screen::RunDisplayCommands(std::string_view bytes) {
  auto pixel = [](char c) { return Unsigned(c) - 96; };
  auto move_to_pixel = [&](int x, int y) {
    cursor_col_ = std::clamp(x * cols_ / kPixelWidth, 0, cols_ - 1);
    cursor_row_ = std::clamp(y * rows_ / kPixelHeight, 0, rows_ - 1);
  };
  size_t i = 0;
  auto need = [&](size_t n) { return i + n <= bytes.size(); };
  while (i < bytes.size()) {
    char c = bytes[i++];
    if (c == '\n') {
      NewLine();
    } else if (c == '\r') {
      // CR ends the row ("\r\r\rtext" is text on the fourth row); CR LF ends one row.
      NewLine();
      if (i < bytes.size() && bytes[i] == '\n') ++i;
    } else if (c == '\b') {
      cursor_col_ = std::max(0, cursor_col_ - 1);
    } else if (c != kEsc) {
      Put(c);
    } else if (need(1)) {
      char command = bytes[i++];
      switch (command) {
        case 't':
          grid_.assign(rows_, std::string(cols_, ' '));
          cursor_row_ = cursor_col_ = 0;
          break;
        case 'C':
          ScrollToCursor();
          grid_[cursor_row_] = std::string(cols_, ' ');
          cursor_col_ = 0;
          break;
        case 's':
        case 'h':
          cursor_visible_ = command == 's';
          break;
        case '=':
          if (!need(2)) return;
          cursor_col_ = std::clamp(Unsigned(bytes[i]) - 0x40, 0, cols_ - 1);
          cursor_row_ = std::clamp(Unsigned(bytes[i + 1]) - 0x40, 0, rows_ - 1);
          i += 2;
          break;
        case 'P':
          if (!need(2)) return;
          move_to_pixel(pixel(bytes[i]), pixel(bytes[i + 1]));
          i += 2;
          break;
        case 'p':
          if (!need(2)) return;
          move_to_pixel(cursor_col_ * kPixelWidth / cols_ + pixel(bytes[i]),
                        cursor_row_ * kPixelHeight / rows_ + pixel(bytes[i + 1]));
          i += 2;
          break;
        case 'F':
          if (!need(1)) return;
          SetFont(Unsigned(bytes[i++]) & 0x0F);
          break;
        case 'W':  // wrap mode: text always wraps here
          i += 1;
          break;
        case 'L':  // line height and baseline: rows stay text rows here
          i += 2;
          break;
        case 'B':  // bitmap and position: nothing to show as text
          i += 3;
          break;
        case 'R':  // filled rectangle: mode and two corners
          i += 5;
          break;
        default:
          break;
      }
    }
  }
}

Element* Screen::InputElement(int position) {
  for (Element& e : elements_) {
    if (e.position == position) return &e;
  }
  return nullptr;
}

Element& Screen::ActiveElement(Element::Kind kind, const char* what) {
  if (!form_active_) throw ActionError("no form");
  Element* e = InputElement(active_);
  if (e == nullptr || e->kind != kind) throw ActionError(std::string("no active ") + what);
  return *e;
}

FormAnswer Screen::Answer(int code) const {
  FormAnswer answer{fid_, code, {}};
  for (const Element& e : elements_) {
    if (e.kind == Element::Kind::kEditBox) answer.values.push_back(e.text);
    if (e.kind == Element::Kind::kComboBox) answer.values.push_back(std::to_string(e.selected));
  }
  return answer;
}

void Screen::SetText(Element& box, std::string text) {
  Element changed = box;
  changed.text = std::move(text);
  CheckDataSize(changed);
  box.text = std::move(changed.text);
}

void Screen::CheckDataSize(const Element& changed) const {
  size_t size = kTimeStampLength;
  for (const Element& e : elements_) {
    const Element& current = e.position == changed.position ? changed : e;
    if (e.kind == Element::Kind::kEditBox) size += 1 + current.text.size();
    if (e.kind == Element::Kind::kComboBox) size += 2;
  }
  if (size > kMaxFormData) throw ActionError("form data would exceed 255 characters");
}

void Screen::Type(std::string_view text) {
  if (!form_active_) throw ActionError("no form");
  Element* e = InputElement(active_);
  if (e != nullptr && e->kind == Element::Kind::kComboBox) {
    // A combo box takes the number of an item or the beginning of its text.
    int index = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
    if (ec != std::errc() || end != text.data() + text.size()) {
      index = -1;
      for (size_t k = 0; k < e->items.size() && index < 0; ++k) {
        if (e->items[k].compare(0, text.size(), text) == 0) index = static_cast<int>(k);
      }
    }
    if (index < 0 || index >= static_cast<int>(e->items.size()) || index > 7) {
      throw ActionError("no such item in the combo box");
    }
    e->selected = index;
  } else {
    Element& box = ActiveElement(Element::Kind::kEditBox, "edit box");
    SetText(box, box.text + std::string(text));
  }
  Layout();
}

FormAnswer Screen::Enter() {
  if (!form_active_) throw ActionError("no form");
  for (const KeyCommand& k : keys_) {
    if (k.key == '\r') return Answer(k.index);
  }
  Element* e = InputElement(active_);
  if (e == nullptr) throw ActionError("no active element");
  if (e->kind == Element::Kind::kButton) return Answer(e->result);
  return Answer(64 + e->position);
}

std::optional<FormAnswer> Screen::Key(int code) {
  if (!form_active_) throw ActionError("no form");
  for (const KeyCommand& k : keys_) {
    if (k.key == (code & 0xFF)) return Answer(k.index);
  }
  if (code == '\r') return Enter();
  Element* e = InputElement(active_);
  bool edit = e != nullptr && e->kind == Element::Kind::kEditBox;
  if (edit && code == '\b') {
    if (!e->text.empty()) e->text.pop_back();
    Layout();
    return std::nullopt;
  }
  if (edit && code >= 0x20 && code <= 0xFF && code != 0x7F) {
    Type(std::string(1, static_cast<char>(code)));
    return std::nullopt;
  }
  throw ActionError("key " + std::to_string(code) + " does nothing on this form");
}

FormAnswer Screen::Button(int result) {
  if (!form_active_) throw ActionError("no form");
  for (const Element& e : elements_) {
    if (e.kind == Element::Kind::kButton && e.result == result) return Answer(result);
  }
  throw ActionError("no button " + std::to_string(result));
}

FormAnswer Screen::Scan(std::string_view text) {
  Element& box = ActiveElement(Element::Kind::kEditBox, "edit box");
  SetText(box, std::string(text));
  Layout();
  return Answer(64 + box.position);
}

}  // namespace termsim
