// What every page after the title page shares: the frame with the product
// name, the page title and the key help, and the directory field.
#pragma once
#include <stdint.h>

#include "platform/pstr.h"

namespace kv {

// A text of a page at its place, in a logical attribute code: how a page's
// texts are written in the source.
struct PageText {
  uint8_t row, col, code;
  const char* text;
};

// The code of the text that is the page's status line (row 0 with its keys
// in their own colour); its row and column are not used, its row must not
// be 0.
constexpr uint8_t kStatusLineCode = 0x80;
// Where the title of a page's box stands.
enum : uint8_t { kTitleRow = 2, kTitleCol = 1 };

// Pages' texts as the program keeps them: one block of bytes, squeezed.
// A list of them holds each page's texts and then an empty entry (row 0: no
// page text stands in the header's row). Unsqueezed, the block holds for
// each text its row, column and code, its characters and a 0, and a 0 for
// each empty entry. The code is kept with its top bit clear (the
// logical codes of page texts have it set), so that every byte of the plain
// block is below 0x80. Squeezed, a byte below 0x80 stands for itself, and a
// byte from 0x80 with the one after it copies 3 to 18 bytes again from up to
// 2048 bytes back: bits 3-6 the length less 3, bits 0-2 and the next byte
// the distance less 1. The pages' English repeats enough to lose nearly a
// third of its bytes this way, for a decoder of some 80 bytes.
// A list of PageText takes a pointer and padding (13 bytes on x86-64) a
// text more; the list itself, needed only to build this, is not kept.
template <int Bytes>
struct PackedTexts {
  char bytes[Bytes];
};

// The largest plain block: the decoder's buffer (on the stack, which the
// pages use little).
constexpr int kMaxPlainTexts = 3072;

struct PlainTexts {
  char bytes[kMaxPlainTexts];
  int size;
};

// Never defined: reached while a block is built at compile time, it stops
// the build.
void PageTextDoesNotFit();

template <int N>
constexpr PlainTexts Plain(const PageText (&texts)[N]) {
  PlainTexts plain = {};
  int at = 0;
  auto put = [&](int byte) {
    if (byte < 0 || byte >= 0x80 || at >= kMaxPlainTexts - 1) PageTextDoesNotFit();
    plain.bytes[at++] = static_cast<char>(byte);
  };
  for (const PageText& t : texts) {
    if (t.row == 0) {
      put(0);
      continue;
    }
    put(t.row);
    put(t.col);
    put(t.code ^ 0x80);
    for (const char* c = t.text; *c; ++c) put(*c);
    put(0);
  }
  plain.size = at;
  return plain;
}

// Squeezes a plain block greedily, the longest copy at each step, into
// *out where out is given; returns the squeezed size. Only the places that
// start with the same three bytes are tried, found through a chain of them:
// trying every place would take more evaluation steps than compilers allow
// a constant expression (clang's limit is some million).
constexpr int Squeeze(const PlainTexts& plain, char* out) {
  constexpr int kHashes = 4096;
  int newest[kHashes] = {};  // by a hash of three bytes: the last place + 1
  int before[kMaxPlainTexts] = {};  // the place + 1 before with that hash
  auto hash = [&](int at) {
    return (plain.bytes[at] * 1021 + plain.bytes[at + 1] * 31 + plain.bytes[at + 2]) % kHashes;
  };
  for (int at = 0; at + 3 <= plain.size; ++at) {
    int h = hash(at);
    before[at] = newest[h];
    newest[h] = at + 1;
  }
  int size = 0;
  for (int at = 0; at < plain.size;) {
    int best = 0, best_from = 0;
    for (int from = before[at] - 1; from >= 0 && at - from <= 2048; from = before[from] - 1) {
      int n = 0;
      while (n < 18 && at + n < plain.size && plain.bytes[from + n] == plain.bytes[at + n]) ++n;
      if (n > best) best = n, best_from = from;
    }
    if (best >= 3) {
      int back = at - best_from - 1;
      if (out) {
        out[size] = static_cast<char>(0x80 | (best - 3) << 3 | back >> 8);
        out[size + 1] = static_cast<char>(back & 0xFF);
      }
      size += 2;
      at += best;
    } else {
      if (out) out[size] = plain.bytes[at];
      ++size;
      ++at;
    }
  }
  return size;
}

template <int N>
constexpr int PackedSize(const PageText (&texts)[N]) {
  return Squeeze(Plain(texts), nullptr);
}

template <int Bytes, int N>
constexpr PackedTexts<Bytes> Pack(const PageText (&texts)[N]) {
  PackedTexts<Bytes> packed = {};
  Squeeze(Plain(texts), packed.bytes);
  return packed;
}

// Puts the texts of the page-th page (from 0) of the block.
void PutTexts(const char* packed, int size, int page);
template <int Bytes>
void PutTexts(const PackedTexts<Bytes>& texts, int page) {
  PutTexts(texts.bytes, Bytes, page);
}

// Clears the screen, hides the cursor, draws the header and the outer box;
// the box's title and the status line are the page's texts.
void DrawPageFrame();
// The box of a directory field (rows 15 to 19) with its title.
void DrawDirectoryBox(const char* title);
// The directory field's 56 cells at row 17, column 12.
void ShowDirectoryField(const PStr& dir);
// Edits the directory field; returns the key that ended the editing and
// leaves the normalised directory in *dir and in the field.
uint8_t EditDirectoryField(PStr* dir);
// Trailing blanks and underscores dropped, upper case, one trailing
// backslash dropped.
PStr NormalisedDir(const PStr& text);
// The 72 columns of row 21 from column 5: an error line or blanks.
void ShowMessageLine(const PStr& text);

}  // namespace kv
