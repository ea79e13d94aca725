// The real-mode services as the DOS program calls them, on the machine of
// dos_machine.h: an interrupt with its registers, and the far memory of the
// PC (the text buffer, the BIOS data area, the environment). The program
// runs in one 64 KiB segment with CS = DS = ES = SS, so a near pointer is an
// offset in that segment and every other segment is reached through FS
// alone.
#pragma once
#include <stdint.h>

#include "hosts/dos/dos_machine.h"

namespace kv {

inline bool Dos(Regs* r) { return Interrupt<0x21>(r); }

// DOS with AX alone; AX as it came back.
inline uint16_t DosAx(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
  Regs r = {ax, bx, cx, dx, 0, 0};
  Dos(&r);
  return r.ax;
}

// A near pointer as the 16-bit offset that DOS takes in DX, SI or DI.
inline uint16_t Near(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// Segments of the PC that every DOS program may touch.
enum : uint16_t {
  kBiosData = 0x0040,
  kColourText = 0xB800,
  kMonoText = 0xB000,
};

}  // namespace kv
