// SETMODE, a DOS test program: puts the screen into the display mode that a
// case starts the installer in, then fills every cell of it with "o", the
// old text that must not stay on the screen after the installer.
//
//   SETMODE 40     40 x 25 colour
//   SETMODE 43     80 x 43 (350 scan lines, the 8 x 8 font)
//   SETMODE 50     80 x 50 (400 scan lines, the 8 x 8 font)
//   SETMODE MONO   80 x 25 monochrome, as a monochrome adapter's BIOS reports it
#include "hosts/dos/dos_calls.h"
#include "tests/dosbox/dos_args.h"

namespace kv {
namespace {

void Video(uint16_t ax, uint16_t bx = 0) {
  Regs r = {ax, bx, 0, 0, 0, 0};
  Interrupt<0x10>(&r);
}

// The equipment word's initial video mode: bits 4 and 5 both set for 80 x 25
// monochrome.
void SetEquipmentMono() {
  uint16_t word = PeekWord(kBiosData, 0x10);
  PokeWord(kBiosData, 0x10, static_cast<uint16_t>(word | 0x30));
}

void FillOldText(uint16_t segment) {
  uint16_t columns = PeekWord(kBiosData, 0x4A);
  uint8_t rows = PeekByte(kBiosData, 0x84);
  uint32_t cells = uint32_t{columns} * (rows == 0 ? 25 : rows + 1u);
  for (uint32_t i = 0; i < cells; ++i) PokeWord(segment, i * 2, 0x0700 | 'o');
}

int Run() {
  Args args = ReadArgs();
  if (args.count != 1) {
    Say(Str("usage: SETMODE 40|43|50|MONO"));
    return 1;
  }
  const PStr& mode = args.word[0];
  uint16_t segment = kColourText;
  if (Equal(mode, "40")) {
    Video(0x0001);
  } else if (Equal(mode, "43") || Equal(mode, "50")) {
    Video(0x1200 | (Equal(mode, "43") ? 1 : 2), 0x30);
    Video(0x0003);
    Video(0x1112, 0);
  } else if (Equal(mode, "MONO")) {
    SetEquipmentMono();
    Video(0x0007);
    segment = kMonoText;
  } else {
    Say(Str("SETMODE: no such mode"));
    return 1;
  }
  FillOldText(segment);
  return 0;
}

}  // namespace
}  // namespace kv

extern "C" void DosMain() { kv::ExitWith(kv::Run()); }
