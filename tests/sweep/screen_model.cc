/*
 * Replays terminal output on a grid of cells. Feed reads it byte by byte and keeps an unfinished
 * escape sequence or UTF-8 character in members, so a chunk may end anywhere. A completed
 * character goes to Put and a completed CSI sequence to Control, and both work on the same cells
 * and cursor. Row, Text and Shows read the grid as it stands after the bytes fed so far.
 */
#include "tests/sweep/screen_model.h"

#include <stdlib.h>

namespace kvsweep {

namespace {
constexpr int kRows = 25, kCols = 80;

// Zero counts as absent: "ESC [ H" and "ESC [ 0;0 H" both give 1;1, which is cell 0,0.
int Param(const std::vector<int>& params, size_t i, int fallback) {
  return i < params.size() && params[i] > 0 ? params[i] : fallback;
}
}  // namespace

ScreenModel::ScreenModel() : cells_(kRows, std::vector<std::string>(kCols, " ")) {}

// The column gets no upper limit here, because col_ == kCols means a wrap is pending. A colour
// change after the 80th character also ends in this call and must not cancel that wrap.
void ScreenModel::Clamp() {
  if (row_ < 0) row_ = 0;
  if (row_ >= kRows) row_ = kRows - 1;
  if (col_ < 0) col_ = 0;
}

void ScreenModel::Put(const std::string& glyph) {
  if (col_ >= kCols) {  // the wrap that waited for this character
    col_ = 0;
    // Past the last row the screen scrolls: the top row is dropped and a blank one added, so the
    // grid stays at 25 rows.
    if (++row_ >= kRows) {
      cells_.erase(cells_.begin());
      cells_.push_back(std::vector<std::string>(kCols, " "));
      row_ = kRows - 1;
    }
  }
  cells_[row_][col_++] = glyph;
}

void ScreenModel::Control(char final, const std::vector<int>& p, bool private_mode) {
  if (private_mode) return;  // modes: keypad, cursor, Alt
  switch (final) {
    case 'H': case 'f': row_ = Param(p, 0, 1) - 1; col_ = Param(p, 1, 1) - 1; break;
    case 'A': row_ -= Param(p, 0, 1); break;
    case 'B': row_ += Param(p, 0, 1); break;
    case 'C': col_ += Param(p, 0, 1); if (col_ > kCols - 1) col_ = kCols - 1; break;
    case 'D': col_ -= Param(p, 0, 1); break;
    case 'G': col_ = Param(p, 0, 1) - 1; break;
    case 'd': row_ = Param(p, 0, 1) - 1; break;
    case 'J':
      if (!p.empty() && p[0] == 2) {
        for (auto& row : cells_) row.assign(kCols, " ");
      } else {
        for (int c = col_; c < kCols; ++c) cells_[row_][c] = " ";
        for (int r = row_ + 1; r < kRows; ++r) cells_[r].assign(kCols, " ");
      }
      break;
    case 'K':
      // With col_ at 10, parameter 0 or none blanks columns 10 to 79, 1 blanks 0 to 10, and 2
      // blanks the whole row.
      for (int c = p.empty() || p[0] == 0 ? col_ : 0; c < kCols && (p.empty() || p[0] != 1 || c <= col_); ++c)
        cells_[row_][c] = " ";
      break;
    case 'X':
      for (int c = col_, n = Param(p, 0, 1); c < kCols && n > 0; ++c, --n) cells_[row_][c] = " ";
      break;
    case '@': {
      std::vector<std::string>& row = cells_[row_];
      // Each insertion is paired with a removal at the right edge, so the row keeps its 80 cells.
      for (int n = Param(p, 0, 1); n > 0 && col_ < kCols; --n) {
        row.insert(row.begin() + col_, " ");
        row.pop_back();
      }
      break;
    }
    default: break;  // colours and the rest
  }
  Clamp();
}

void ScreenModel::Feed(const char* bytes, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (!sequence_.empty()) {
      sequence_ += static_cast<char>(c);
      const char kind = sequence_.size() > 1 ? sequence_[1] : 0;
      if (kind == '[') {
        // The size test keeps the opening '[' from being taken for the final byte, since 0x5B lies
        // in the same range.
        if (sequence_.size() > 2 && c >= 0x40 && c <= 0x7E) {
          std::vector<int> params;
          bool private_mode = sequence_[2] == '?' || sequence_[2] == '>' || sequence_[2] == '=';
          // Cuts off the introducer and the final byte: "ESC [5;10H" leaves "5;10", and "ESC
          // [?25l" leaves "25".
          std::string body = sequence_.substr(private_mode ? 3 : 2, sequence_.size() - (private_mode ? 4 : 3));
          size_t at = 0;
          // The <= lets an empty last field count, so "5;" gives 5 and 0.
          while (at <= body.size()) {
            size_t end = body.find(';', at);
            if (end == std::string::npos) end = body.size();
            params.push_back(end > at ? atoi(body.substr(at, end - at).c_str()) : 0);
            at = end + 1;
          }
          if (body.empty()) params.clear();
          Control(static_cast<char>(c), params, private_mode);
          sequence_.clear();
        }
      } else if (kind == ']') {  // a string, to BEL or ST
        if (c == 7 || (c == '\\' && sequence_[sequence_.size() - 2] == 27)) sequence_.clear();
      } else if (kind == '(' || kind == ')') {
        if (sequence_.size() == 3) sequence_.clear();
      } else if (sequence_.size() == 2) {
        sequence_.clear();  // ESC = and the like
      }
      continue;
    }
    if (glyph_left_ > 0) {
      glyph_ += static_cast<char>(c);
      if (--glyph_left_ == 0) Put(glyph_);
      continue;
    }
    if (c == 27) { sequence_ = "\x1b"; continue; }
    if (c == '\r') { col_ = 0; continue; }
    if (c == '\n') { if (++row_ >= kRows) { cells_.erase(cells_.begin()); cells_.push_back(std::vector<std::string>(kCols, " ")); row_ = kRows - 1; } continue; }
    if (c == '\b') { if (col_ > 0) --col_; continue; }
    if (c < 0x20 || c == 0x7F) continue;
    if (c >= 0xC0) {
      glyph_ = std::string(1, static_cast<char>(c));
      // The lead byte tells how many bytes follow: E2 94 80 waits for two more, then fills one
      // cell.
      glyph_left_ = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
      continue;
    }
    Put(std::string(1, static_cast<char>(c)));
  }
}

std::string ScreenModel::Row(int row) const {
  std::string text;
  for (const std::string& g : cells_[row]) text += g;
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string ScreenModel::Text() const {
  std::string text;
  for (int r = 0; r < kRows; ++r) text += Row(r) + "\n";
  return text;
}

// Rows are searched one by one, so text that wraps onto the next row is not found.
bool ScreenModel::Shows(const std::string& text) const {
  for (int r = 0; r < kRows; ++r)
    if (Row(r).find(text) != std::string::npos) return true;
  return false;
}

}  // namespace kvsweep
