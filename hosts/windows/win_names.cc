#include "hosts/windows/win_names.h"

#include "platform/cp437.h"

namespace kv {

namespace {

// Below 32 a character stands for itself, both ways: a name, a variable or
// a command line holds no display glyphs.
uint16_t UnitOf(uint8_t c) { return c < 32 ? c : Cp437ToUnicode(c); }

}  // namespace

bool ToWide(const char* text, int count, wchar_t* out, int room) {
  if (count >= room) return false;
  for (int i = 0; i < count; ++i) out[i] = static_cast<wchar_t>(UnitOf(static_cast<uint8_t>(text[i])));
  out[count] = 0;
  return true;
}

// A surrogate is never in code page 437.
bool FromWide(const wchar_t* text, PStr* out, char lacking) {
  bool whole = true;
  out->len = 0;
  for (; *text && out->len < 255; ++text) {
    uint16_t unit = static_cast<uint16_t>(*text);
    uint8_t c = unit < 32 ? static_cast<uint8_t>(unit) : UnicodeToCp437(unit);
    if (!c) {
      whole = false;
      c = static_cast<uint8_t>(lacking);
    }
    AppendChar(out, static_cast<char>(c));
  }
  return whole;
}

}  // namespace kv
