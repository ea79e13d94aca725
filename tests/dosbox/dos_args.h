// The command tail of a DOS test program, as words.
#pragma once
#include <stdint.h>

#include "hosts/dos/dos_calls.h"
#include "platform/pstr.h"

namespace kv {

enum { kMaxArgs = 16 };

struct Args {
  int count;
  PStr word[kMaxArgs];
};

// The words of the tail at PSP:80h, separated by blanks and tabs.
inline Args ReadArgs() {
  Args args = {};
  uint16_t psp = DataSegment();
  int len = PeekByte(psp, 0x80);
  bool in_word = false;
  for (int i = 0; i < len; ++i) {
    char c = static_cast<char>(PeekByte(psp, 0x81 + i));
    if (c == '\r') break;
    bool blank = c == ' ' || c == '\t';
    if (!blank && !in_word && args.count < kMaxArgs) args.word[args.count++].len = 0;
    if (!blank) AppendChar(&args.word[args.count - 1], c);
    in_word = !blank;
  }
  return args;
}

// A line on standard output (which the installer sends to NUL).
inline void Say(const PStr& line) {
  Regs r = {0x4000, 1, line.len, Near(line.s), 0, 0};
  Dos(&r);
  Regs crlf = {0x4000, 1, 2, Near("\r\n"), 0, 0};
  Dos(&crlf);
}

[[noreturn]] inline void ExitWith(int code) {
  Regs r = {static_cast<uint16_t>(0x4C00 | code), 0, 0, 0, 0, 0};
  Dos(&r);
  __builtin_unreachable();
}

}  // namespace kv
