/*
 * Builds and reshapes length-counted strings by value: CharStr makes a run of one character, and
 * padding, centring and framing append such runs to a new string, so the arguments are left
 * unchanged.
 */
#include "textui/strings.h"

#include <string.h>

#include "platform/dos_names.h"

namespace kv {

PStr CharStr(char ch, int count) {
  PStr out;
  out.len = static_cast<uint8_t>(count < 0 ? 0 : count > 255 ? 255 : count);
  memset(out.s, ch, out.len);
  return out;
}

PStr PadTo(const PStr& text, int width) {
  if (width <= 0) return CharStr(' ', 0);
  if (text.len >= width) return Str(text.s, width);
  PStr out = text;
  Append(&out, CharStr(' ', width - text.len));
  return out;
}

// Trailing blanks only: underscores count as text here.
PStr CenterStr(const PStr& text) {
  // The cast makes bytes above 127 count as text and not as negative values below a blank.
  if (text.len == 0 || static_cast<uint8_t>(text.s[0]) <= ' ') return text;
  int body = text.len;
  while (text.s[body - 1] == ' ') --body;
  // Five trailing blanks give lead (5 + 1) / 2 = 3 and leave 2 behind, so the length stays the
  // same.
  int trailing = text.len - body, lead = (trailing + 1) / 2;
  PStr out = CharStr(' ', lead);
  Append(&out, Str(text.s, body));
  Append(&out, CharStr(' ', trailing - lead));
  return out;
}

PStr TrimRight(const PStr& text) {
  PStr out = text;
  while (out.len && (out.Last() == ' ' || out.Last() == '_')) --out.len;
  return out;
}

PStr UpperStr(const PStr& text) {
  PStr out = text;
  for (int i = 0; i < out.len; ++i) out.s[i] = UpperAscii(out.s[i]);
  return out;
}

PStr FrameLine(char left, char fill, char right, int inner) {
  PStr out = CharStr(left, 1);
  Append(&out, CharStr(fill, inner));
  AppendChar(&out, right);
  return out;
}

}  // namespace kv
