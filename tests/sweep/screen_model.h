// The 80 x 25 characters that a terminal would show after the bytes the
// installer sent it: cursor addressing and motion, erasing, insertion and
// UTF-8 text. Colours and modes are read and dropped; the sweep compares
// what the screen says, not how it looks.
#pragma once
#include <string>
#include <vector>

namespace kvsweep {

class ScreenModel {
 public:
  ScreenModel();
  void Feed(const char* bytes, size_t n);
  // A row's text, trailing blanks removed.
  std::string Row(int row) const;
  // All rows, one a line.
  std::string Text() const;
  bool Shows(const std::string& text) const;

 private:
  void Put(const std::string& glyph);
  void Control(char final, const std::vector<int>& params, bool private_mode);
  void Clamp();

  std::vector<std::vector<std::string>> cells_;
  int row_ = 0, col_ = 0;
  // The escape sequence being read, and the bytes of a UTF-8 character.
  std::string sequence_, glyph_;
  int glyph_left_ = 0;
};

}  // namespace kvsweep
