// String fitting for the pages: each takes its argument by value.
#pragma once
#include "platform/pstr.h"

namespace kv {

PStr CharStr(char ch, int count);
PStr PadTo(const PStr& text, int width);
PStr CenterStr(const PStr& text);
PStr TrimRight(const PStr& text);
PStr UpperStr(const PStr& text);
// One line of a frame: left, inner copies of fill, right.
PStr FrameLine(char left, char fill, char right, int inner);

}  // namespace kv
