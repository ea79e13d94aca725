#include "hosts/posix/terminfo_params.h"

#include <string.h>

#include "platform/pstr.h"

namespace kv {

namespace {

enum { kMostParams = 9, kStackRoom = 20, kMostWidth = 10000 };

// A conversion's printf flags, width and precision (-1: none).
struct Spec {
  bool left, space, alt, zero;
  int width, precision;
};

// Reads what stands between % and the operation as curses reads it: a
// colon lets a minus be a flag; '#' and ' ' are flags; digits are the width,
// or after a dot the precision. A width above kMostWidth drops it all.
const char* ReadSpec(const char* p, Spec* spec) {
  *spec = {false, false, false, false, 0, -1};
  bool colon = false, dot = false, broken = false, digits = false;
  int value = 0;
  for (;; ++p) {
    char c = *p;
    if (c == ':') {
      colon = true;
    } else if (c == '-' && colon) {
      spec->left = true;
    } else if (c == '#' || c == ' ') {
      (c == '#' ? spec->alt : spec->space) = true;
    } else if (c == '.') {
      broken |= dot;
      if (!dot) spec->width = value;
      dot = true;
      value = 0;
    } else if (c >= '0' && c <= '9') {
      if (c == '0' && !digits && !dot) spec->zero = true;
      digits = true;
      value = value * 10 + c - '0';
      broken |= value > kMostWidth;
    } else {
      break;
    }
  }
  if (dot) spec->precision = value; else spec->width = value;
  if (broken) *spec = {false, false, false, false, 0, -1};
  return p;
}

class Output {
 public:
  Output(char* out, int room) : out_(out), room_(room) {}
  void Put(char c) {
    if (used_ < room_ - 1) out_[used_++] = c;
  }
  void Repeat(char c, int count) {
    while (count-- > 0) Put(c);
  }
  // As printf gives a d, o, x or X conversion of an int.
  void Number(int value, char conversion, const Spec& spec) {
    unsigned base = conversion == 'o' ? 8 : conversion == 'd' ? 10 : 16;
    bool negative = conversion == 'd' && value < 0;
    unsigned rest = negative ? 0u - unsigned(value) : unsigned(value);
    char digits[12];
    int n = 0;
    for (; rest; rest /= base) digits[n++] = "0123456789abcdef0123456789ABCDEF"[rest % base + (conversion == 'X') * 16];
    int zeros = (spec.precision < 0 ? 1 : spec.precision) - n;
    // The # forms: o starts with a 0, x and X with 0x or 0X unless 0.
    if (conversion == 'o' && spec.alt && zeros <= 0) zeros = 1;
    char prefix[2];
    int signs = 0;
    if (negative || (conversion == 'd' && spec.space)) prefix[signs++] = negative ? '-' : ' ';
    if (spec.alt && value && base == 16) prefix[signs++] = '0', prefix[signs++] = conversion;
    if (zeros < 0) zeros = 0;
    int pad = spec.width - signs - zeros - n;
    if (spec.zero && !spec.left && spec.precision < 0 && pad > 0) zeros += pad, pad = 0;
    if (!spec.left) Repeat(' ', pad);
    for (int i = 0; i < signs; ++i) Put(prefix[i]);
    Repeat('0', zeros);
    while (n) Put(digits[--n]);
    Repeat(' ', spec.left ? pad : 0);
  }
  int End() {
    out_[used_] = 0;
    return used_;
  }

 private:
  char* out_;
  int room_;
  int used_ = 0;
};

class Stack {
 public:
  void Push(int value) {
    if (used_ < kStackRoom) values_[used_++] = value;
  }
  int Pop() { return used_ ? values_[--used_] : 0; }
  // The bottom of the stack, where termcap's way put the parameters.
  void SetBottom(int a, int b) { values_[0] = a, values_[1] = b; }

 private:
  int values_[kStackRoom];
  int used_ = 0;
};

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

// Strings without %p take their parameters from the stack, first on top, as
// many as their operations pop and at most two (termcap's way, which curses
// keeps).
int ImplicitParams(const char* cap) {
  int count = 0;
  for (const char* p = cap; *p; ++p) {
    if (*p != '%') continue;
    Spec spec;
    p = ReadSpec(p + 1, &spec);
    char c = *p;
    if (c == 'p') return 0;
    if (IndexOf("doxXc!~P", c) >= 0) ++count;
    if (IndexOf("+-*/mAO&|^=<>", c) >= 0) count += 2;
    for (int quoted = c == '\'' ? 2 : 0; quoted-- && p[1];) ++p;
    if (!*p) break;
  }
  return count < 2 ? count : 2;
}

}  // namespace

bool TakesNumbers(const char* cap, int count) {
  int open = 0;  // %? conditionals not yet closed by %;
  for (const char* p = cap; *p; ++p) {
    if (*p != '%') continue;
    Spec spec;
    p = ReadSpec(p + 1, &spec);
    char c = *p;
    if (c == 'p') {
      if (*++p < '1' || *p > '0' + count) return false;
    } else if (c == 'P' || c == 'g') {
      if (unsigned((*++p | 0x20) - 'a') > 'z' - 'a') return false;
    } else if (c == '\'') {
      if (!*++p || *++p != '\'') return false;
    } else if (c == '{') {
      while (*++p >= '0' && *p <= '9') {
      }
      if (*p != '}') return false;
    } else {
      // An operation, or a conversion; of the conversions, s prints a
      // string.
      if (c == '?') ++open;
      if (c == ';' && --open < 0) return false;
      if (!c || IndexOf("%cdoxX+-*/m&|^=<>AO!~i?te;", c) < 0) return false;
    }
  }
  return open == 0;
}

// The operations that take two numbers and give one, in the order of
// Combine's cases.
const char kBinary[] = "+-*/m&|^=<>AO";

int Combine(int op, int x, int y) {
  unsigned a = unsigned(x), b = unsigned(y);
  switch (op) {
    case 0: return int(a + b);
    case 1: return int(a - b);
    case 2: return int(a * b);
    // Nothing divided by 0; the one quotient beyond an int wraps.
    case 3: return !y ? 0 : y == -1 ? int(0u - a) : x / y;
    case 4: return !y || y == -1 ? 0 : x % y;
    case 5: return x & y;
    case 6: return x | y;
    case 7: return x ^ y;
    case 8: return x == y;
    case 9: return x < y;
    case 10: return x > y;
    case 11: return x && y;
    default: return x || y;
  }
}

int FormatNumbers(const char* cap, const int* given, int count, char* out, int room) {
  int params[kMostParams] = {};
  for (int i = 0; i < count && i < kMostParams; ++i) params[i] = given[i];
  int vars[52] = {};  // a to z, then A to Z
  Stack stack;
  int implicit = ImplicitParams(cap);
  for (int i = implicit; i-- > 0;) stack.Push(params[i]);
  bool incremented = false;
  Output text(out, room);
  for (const char* p = cap; *p; ++p) {
    if (*p != '%') {
      text.Put(*p);
      continue;
    }
    Spec spec;
    p = ReadSpec(p + 1, &spec);
    char c = *p;
    int binary = IndexOf(kBinary, c);
    if (binary >= 0) {
      int y = stack.Pop();
      stack.Push(Combine(binary, stack.Pop(), y));
    } else if (c == '%') {
      text.Put('%');
    } else if (c == 'c') {
      char byte = static_cast<char>(stack.Pop());
      text.Put(byte ? byte : '\200');  // a NUL would end the string
    } else if (c && IndexOf("doxX", c) >= 0) {
      text.Number(stack.Pop(), c, spec);
    } else if (c == 'p') {
      unsigned index = static_cast<unsigned>(*++p - '1');
      if (index < kMostParams) stack.Push(params[index]);
    } else if (c == 'P' || c == 'g') {
      char name = *++p;
      int* var = name >= 'a' && name <= 'z'   ? &vars[name - 'a']
                 : name >= 'A' && name <= 'Z' ? &vars[26 + name - 'A']
                                              : nullptr;
      if (var && c == 'P') *var = stack.Pop();
      if (var && c == 'g') stack.Push(*var);
    } else if (c == '\'') {
      stack.Push(static_cast<uint8_t>(*++p));
      if (*p) ++p;
    } else if (c == '{') {
      int number = 0;
      while (p[1] >= '0' && p[1] <= '9') number = number * 10 + *++p - '0';
      ++p;
      stack.Push(number);
    } else if (c == '!' || c == '~') {
      int x = stack.Pop();
      stack.Push(c == '!' ? !x : ~x);
    } else if (c == 'i') {
      // Once only, as curses does it; in termcap's way the stack's bottom
      // gets the new values.
      if (!incremented) ++params[0], ++params[1];
      if (!incremented && implicit) stack.SetBottom(params[0], params[1]);
      incremented = true;
    } else if (c == 't' || c == 'e') {
      if (c == 'e' || !stack.Pop()) p = SkipBranch(p, c == 't');
    }
    if (!*p) break;
  }
  return text.End();
}

}  // namespace kv
