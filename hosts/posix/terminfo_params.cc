#include "hosts/posix/terminfo_params.h"

#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

namespace {

enum { kMostParams = 9, kStackRoom = 20, kMostWidth = 10000 };

// The operations by what they take from the stack: one (the conversions,
// ! and ~), two (the binary ones), none; then those that read what follows
// their letter. One index serves the checks and the evaluator's switch.
const char kOperations[] = "cdoxX!~+-*/m&|^=<>AO%i?te;pPg'{";
enum { kFirstBinary = 7, kFirstOfNone = 20, kIf = 22, kThen, kElse, kEnd, kParam, kSet, kGet, kChar, kNumber };

// What is formatted: what fits the room, NUL-terminated.
struct Output {
  char* out;
  int room, used;
  void Put(char c, int times) {
    for (; times > 0; --times)
      if (used < room - 1) out[used++] = c;
  }
};

// Pops from an empty stack give 0; pushes beyond its room are lost.
struct Stack {
  int values[kStackRoom];
  int depth = 0;
  void Push(int value) {
    if (depth < kStackRoom) values[depth++] = value;
  }
  int Pop() { return depth ? values[--depth] : 0; }
};

// A conversion's printf flags, width and precision (-1: none).
struct Conversion {
  bool left, space, alt, zero;
  int width, precision;
};

// Reads what stands between % and the operation as curses reads it: a
// colon lets a minus be a flag; '#' and ' ' are flags; digits are the width,
// or after a dot the precision. A width above kMostWidth drops it all.
const char* ReadConversion(const char* p, Conversion* conv) {
  *conv = {false, false, false, false, 0, -1};
  bool colon = false, dot = false, broken = false, digits = false;
  // Unsigned: a long run of digits wraps (and was dropped when it first
  // passed kMostWidth) instead of overflowing.
  unsigned value = 0;
  for (;; ++p) {
    char c = *p;
    if (c == ':') {
      colon = true;
    } else if (c == '-' && colon) {
      conv->left = true;
    } else if (c == '#' || c == ' ') {
      (c == '#' ? conv->alt : conv->space) = true;
    } else if (c == '.') {
      broken |= dot;
      if (!dot) conv->width = value;
      dot = true;
      value = 0;
    } else if (c >= '0' && c <= '9') {
      if (c == '0' && !digits && !dot) conv->zero = true;
      digits = true;
      value = value * 10 + c - '0';
      broken |= value > kMostWidth;
    } else {
      break;
    }
  }
  if (dot) conv->precision = value; else conv->width = value;
  if (broken) *conv = {false, false, false, false, 0, -1};
  return p;
}

// Reads one operation, from after its %: the printf conversion, then the index
// of its letter in kOperations, -1 when unknown or malformed. Of those that
// read on, `*arg` is what they read: a parameter's index from 0, a
// variable (the low six bits of its letter, which keep a-z and A-Z
// apart), a quoted character, a number. Returns where the operation's last
// byte stands, at the string's NUL when it is cut off.
const char* ReadOperation(const char* p, Conversion* conv, int* op, int* arg) {
  p = ReadConversion(p, conv);
  char c = *p;
  *op = c ? IndexOf(kOperations, c) : -1;
  if (*op < kParam) return p;
  char next = *++p;
  bool ok;
  if (*op == kParam) {
    *arg = next - '1';
    ok = unsigned(*arg) < kMostParams;
  } else if (*op == kChar) {
    *arg = static_cast<uint8_t>(next);
    ok = next && *++p == '\'';
  } else if (*op == kNumber) {
    unsigned number = 0;  // wraps as curses's int does
    for (; *p >= '0' && *p <= '9'; ++p) number = number * 10 + *p - '0';
    *arg = int(number);
    ok = *p == '}';
  } else {
    *arg = next & 63;
    ok = unsigned((next | 0x20) - 'a') <= 'z' - 'a';
  }
  if (!ok) *op = -1;
  return p;
}

// One pass over `cap` for both questions: -1 when it is not well formed for
// `count` number parameters (see TakesNumbers); otherwise how many
// parameters a string without %p takes from the stack, first on top: as
// many as its operations pop and at most two (termcap's way, which curses
// keeps).
int Scan(const char* cap, int count) {
  int open = 0, pops = 0;  // open: %? conditionals not yet closed by %;
  bool numbered = false;
  for (const char* p = cap; *p; ++p) {
    if (*p != '%') continue;
    Conversion form;
    int op, arg;
    // Of the conversions, s (and l) would read a string: unknown here.
    p = ReadOperation(p + 1, &form, &op, &arg);
    open += (op == kIf) - (op == kEnd);
    if (op < 0 || open < 0 || (op == kParam && arg >= count)) return -1;
    numbered |= op == kParam;
    pops += op < kFirstBinary ? 1 : op < kFirstOfNone ? 2 : op == kSet;
  }
  return open ? -1 : numbered ? 0 : pops < 2 ? pops : 2;
}

// After a false %t, or an %e reached: on to the %e (when `to_else`) or the
// %; of this level. Returns where that operation's letter stands.
const char* SkipBranch(const char* p, bool to_else) {
  int level = 0;
  for (++p; *p; ++p) {
    if (*p != '%') continue;
    char c = *++p;
    if (c == '?') ++level;
    if (c == ';' && level-- == 0) return p;
    if (c == 'e' && to_else && level == 0) return p;
    if (!c) return p;
  }
  return p;
}

}  // namespace

bool TakesNumbers(const char* cap, int count) { return Scan(cap, count) >= 0; }

int FormatNumbers(const char* cap, const int* given, int count, char* out, int room) {
  int params[kMostParams] = {};
  for (int i = 0; i < count && i < kMostParams; ++i) params[i] = given[i];
  int vars[64] = {};  // by the low six bits of their letters
  Stack stack;
  Output text = {out, room, 0};
  int implicit = Scan(cap, kMostParams);
  for (int i = implicit; i-- > 0;) stack.Push(params[i]);
  bool incremented = false;
  for (const char* p = cap; *p; ++p) {
    if (*p != '%') {
      text.Put(*p, 1);
      continue;
    }
    Conversion form;
    int op, arg;
    p = ReadOperation(p + 1, &form, &op, &arg);
    char c = *p;
    // What the operation takes from the stack, the top as y.
    int y = op >= 0 && op < kFirstOfNone ? stack.Pop() : 0;
    int x = op >= kFirstBinary && op < kFirstOfNone ? stack.Pop() : 0;
    unsigned a = unsigned(x), b = unsigned(y);
    int r = 0;  // what ! ~ and the binary operations give
    switch (op) {
      case 0:  // c: a NUL would end the string
        text.Put(y & 255 ? char(y) : '\200', 1);
        break;
      case 1: case 2: case 3: case 4: {
        // d, o, x or X of an int, as printf gives it: spaces, the sign or
        // the # prefix, zeros to the precision (or the width with the zero
        // flag), the digits.
        unsigned base = c == 'o' ? 8 : c == 'd' ? 10 : 16;
        bool negative = c == 'd' && y < 0;
        char digits[12];
        int n = 0;
        for (unsigned rest = negative ? 0u - b : b; rest; rest /= base)
          digits[n++] = "0123456789abcdef0123456789ABCDEF"[rest % base + (c == 'X') * 16];
        char prefix[2];
        int signs = 0;
        if (negative || (c == 'd' && form.space)) prefix[signs++] = negative ? '-' : ' ';
        if (form.alt && y && base == 16) prefix[signs++] = '0', prefix[signs++] = c;
        int precision = form.precision;
        if (precision < 0) precision = form.zero && !form.left && form.width - signs > 1 ? form.width - signs : 1;
        int zeros = precision - n;
        if (c == 'o' && form.alt && zeros <= 0) zeros = 1;  // the # form of o starts with a 0
        if (zeros < 0) zeros = 0;
        int pad = form.width - signs - zeros - n;
        text.Put(' ', form.left ? 0 : pad);
        for (int i = 0; i < signs; ++i) text.Put(prefix[i], 1);
        text.Put('0', zeros);
        while (n) text.Put(digits[--n], 1);
        text.Put(' ', form.left ? pad : 0);
        break;
      }
      case 5: r = !y; break;
      case 6: r = ~y; break;
      case 7: r = int(a + b); break;
      case 8: r = int(a - b); break;
      case 9: r = int(a * b); break;
      // Nothing divided by 0; the one quotient beyond an int wraps.
      case 10: r = !y ? 0 : y == -1 ? int(0u - a) : x / y; break;
      case 11: r = !y || y == -1 ? 0 : x % y; break;
      case 12: r = x & y; break;
      case 13: r = x | y; break;
      case 14: r = x ^ y; break;
      case 15: r = x == y; break;
      case 16: r = x < y; break;
      case 17: r = x > y; break;
      case 18: r = x && y; break;
      case 19: r = x || y; break;
      case 20: text.Put('%', 1); break;
      case 21:
        // Once only, as curses does it; in termcap's way the stack's bottom
        // gets the new values.
        if (!incremented) ++params[0], ++params[1];
        if (!incremented && implicit > 0) stack.values[0] = params[0], stack.values[1] = params[1];
        incremented = true;
        break;
      case kThen: case kElse:
        if (c == 'e' || !stack.Pop()) p = SkipBranch(p, c == 't');
        break;
      case kParam: stack.Push(params[arg]); break;
      case kSet: vars[arg] = stack.Pop(); break;
      case kGet: stack.Push(vars[arg]); break;
      case kChar: case kNumber: stack.Push(arg); break;
    }
    if (op >= 5 && op < kFirstOfNone) stack.Push(r);
    if (!*p) break;
  }
  out[text.used] = 0;
  return text.used;
}

}  // namespace kv
