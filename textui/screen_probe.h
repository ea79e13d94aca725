// Test support: reading the text buffer back as strings.
#pragma once
#include <string>

#include "textui/cells.h"

namespace kv {

inline std::string CellText(int row, int col, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += GetCell(row, col + i);
  return text;
}

// True when every one of count cells from (row, col) has the attribute.
inline bool AllAttr(int row, int col, int count, uint8_t attr) {
  for (int i = 0; i < count; ++i) {
    if (GetAttr(row, col + i) != attr) return false;
  }
  return true;
}

}  // namespace kv
