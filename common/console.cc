#include "common/console.h"

#include "common/number_text.h"
#include "common/text.h"

namespace tks {
namespace {

int linear_position(const Screen& screen) {
  return (screen.cursor_row() - 1) * kScreenColumns + (screen.cursor_column() - 1);
}

void locate_linear(Screen& screen, int position) {
  screen.locate(position / kScreenColumns + 1, position % kScreenColumns + 1);
}

}  // namespace

void Console::show() {
  if (terminal_ != nullptr) terminal_->show(screen_);
}

bool Console::read_key(KeyCode& key_code) {
  show();
  return keyboard_->poll_key(key_code);
}

KeyCode Console::wait_key() {
  KeyCode code = 0;
  while (!read_key(code)) keyboard_->wait_for_key(1.0);
  return code;
}

void Console::wait_for_any_key() {
  screen_.print("Press any key to continue...");
  screen_.new_line();
  wait_key();
}

void Console::clear_area(int row, int column, int count) {
  screen_.locate(row, column);
  screen_.write_blanks(count);
}

std::string Console::edit_line() {
  // The cursor shows while a line is typed, and only then, as under the BASIC runtime.
  const bool cursor_was_visible = screen_.cursor_visible();
  screen_.set_cursor_visible(true);
  std::string line;
  for (;;) {
    const KeyCode code = wait_key();
    if (code == key::kEnter) break;
    if (code == key::kBackspace) {
      if (line.empty()) continue;
      // The start of the entry, found again from the cursor: the screen may have scrolled.
      const int start = linear_position(screen_) - static_cast<int>(line.size());
      line.pop_back();
      locate_linear(screen_, start + static_cast<int>(line.size()));
      screen_.write_blanks(1);
      locate_linear(screen_, start + static_cast<int>(line.size()));
      continue;
    }
    if (code < 32 || code > 255 || line.size() >= kLongestLine) continue;
    const char c = static_cast<char>(code);
    line += c;
    screen_.print(std::string_view(&c, 1));
  }
  screen_.new_line();
  screen_.set_cursor_visible(cursor_was_visible);
  return line;
}

bool parse_entry(std::string_view line, std::string& entry) {
  std::string_view rest = trim_blanks(line);
  if (!rest.empty() && rest.front() == '"') {
    rest.remove_prefix(1);
    const auto close = rest.find('"');
    entry = std::string(rest.substr(0, close));
    rest = close == std::string_view::npos ? std::string_view() : trim_blanks(rest.substr(close + 1));
    return rest.empty() || rest.front() != ',';
  }
  if (rest.find(',') != std::string_view::npos) return false;
  entry = std::string(rest);
  return true;
}

std::string Console::read_line(std::string_view prompt) {
  for (;;) {
    screen_.print(prompt);
    std::string entry;
    if (parse_entry(edit_line(), entry)) return entry;
    screen_.print("Redo from start");
    screen_.new_line();
  }
}

double Console::read_number(std::string_view prompt) {
  for (;;) {
    screen_.print(prompt);
    std::string entry;
    if (parse_entry(edit_line(), entry) && is_decimal_number_text(entry)) return numeric_value_of_text(entry);
    screen_.print("Redo from start");
    screen_.new_line();
  }
}

std::vector<std::string> split_words(std::string_view text, int max_words, int& count) {
  std::vector<std::string> words(static_cast<size_t>(std::max(max_words, 0)));
  count = 0;
  bool inside = false;
  for (const char c : text) {
    if (c == ' ' || c == '\t') {
      inside = false;
      continue;
    }
    if (!inside) {
      if (count == max_words) break;
      ++count;
      inside = true;
    }
    words[static_cast<size_t>(count - 1)] += c;
  }
  return words;
}

}  // namespace tks
