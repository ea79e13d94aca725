// The PC display's own rules, for every screen that shows the text buffer:
// the terminal, the Windows console and the pictures of the pages.
#pragma once
#include <stdint.h>

namespace kv {

// A cursor shape (interrupt 10h, function 01h) whose start lies below its
// end, or whose end lies past the cell, is the BIOS's hidden cursor.
inline bool CursorShapeShown(uint8_t start, uint8_t end) { return start <= end && end < 14; }

// The VGA palette of the sixteen PC colours, one channel (4 red, 2 green,
// 1 blue): 0AAh for the colour's bit, 55h more when bright; brown's green is
// 55h.
inline int VgaLevel(int pc, int channel) {
  if (pc == 6 && channel == 2) return 0x55;
  return (pc & channel ? 0xAA : 0) + (pc & 8 ? 0x55 : 0);
}

inline uint32_t VgaRgb(int pc) {
  return static_cast<uint32_t>(VgaLevel(pc, 4) << 16 | VgaLevel(pc, 2) << 8 | VgaLevel(pc, 1));
}

}  // namespace kv
