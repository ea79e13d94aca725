#include "platform/platform.h"
#include "textui/cells.h"
#include "textui/keys.h"
#include "textui/screen_kit.h"
#include "textui/strings.h"

namespace kv {

namespace {

enum Action : uint8_t {
  kIgnore, kType, kFinish, kRubOut, kDeleteHere, kLeft, kRight, kFirst, kAfterText, kInsertOn,
};

struct KeyRange {
  uint8_t first, last;
  Action action;
};

// Codes of 128 and more are extended keys only: a character typed with such
// a code acts as the key of the same code and is never stored.
const KeyRange kKeyActions[] = {
    {kKeyBackspace, kKeyBackspace, kRubOut}, {kKeyEnter, kKeyCtrlN, kFinish},
    {kKeyCtrlY, kKeyCtrlY, kFinish},         {kKeyEscape, kKeyEscape, kFinish},
    {32, 126, kType},                        {kKeyF1, kKeyF10, kFinish},
    {kKeyHome, kKeyHome, kFirst},            {kKeyUp, kKeyPgUp, kFinish},
    {kKeyLeft, kKeyLeft, kLeft},             {kKeyRight, kKeyRight, kRight},
    {kKeyEnd, kKeyEnd, kAfterText},          {kKeyDown, kKeyPgDn, kFinish},
    {kKeyInsert, kKeyInsert, kInsertOn},     {kKeyDelete, kKeyDelete, kDeleteHere},
};

Action ActionOf(uint8_t key) {
  for (const KeyRange& range : kKeyActions) {
    if (key >= range.first && key <= range.last) return range.action;
  }
  return kIgnore;
}

// The field's text lives in its screen cells; only the cursor and the mode
// are kept here.
struct Field {
  int len, row, col;
  int pos;
  bool insert;

  char At(int i) const { return GetCell(row, col + i); }
  void Put(int i, char ch) const { PutChar(ch, row, col + i, kAttrEdit); }
  void MoveTo(int p) {
    pos = p;
    KitGotoXY(col + pos + 1, row + 1);
  }
  PStr Text() const {
    PStr text;
    text.len = static_cast<uint8_t>(len);
    for (int i = 0; i < len; ++i) text.s[i] = At(i);
    return text;
  }
};

void Type(Field* f, char ch) {
  if (f->pos == f->len) {
    KitConsole("\a", 1);
    return;
  }
  if (!f->insert) {
    f->Put(f->pos, ch);
    f->MoveTo(f->pos + 1);
    return;
  }
  char last = f->At(f->len - 1);
  if (last != ' ' && last != '_') return;
  for (int i = f->len - 1; i > f->pos; --i) f->Put(i, f->At(i - 1));
  f->Put(f->pos, ch);
  if (f->pos < f->len - 1) f->MoveTo(f->pos + 1);
}

// On the last cell a character is rubbed out in place; elsewhere the one to
// the left goes, and the text right of the cursor stays where it is.
void RubOut(Field* f) {
  if (f->pos == f->len - 1 && f->At(f->pos) != ' ') {
    f->Put(f->pos, ' ');
  } else if (f->pos > 0) {
    f->Put(f->pos - 1, ' ');
    f->MoveTo(f->pos - 1);
  }
}

void DeleteHere(Field* f) {
  if (f->pos >= f->len) return;
  for (int i = f->pos; i < f->len - 1; ++i) f->Put(i, f->At(i + 1));
  f->Put(f->len - 1, ' ');
}

void AfterText(Field* f) {
  int end = TrimRight(f->Text()).len;
  f->MoveTo(end < f->len - 1 ? end : f->len - 1);
}

void Apply(Field* f, Action action, uint8_t key) {
  if (action == kLeft || action == kRight || action == kDeleteHere) f->insert = false;
  switch (action) {
    case kType: Type(f, static_cast<char>(key)); break;
    case kRubOut: RubOut(f); break;
    case kDeleteHere: DeleteHere(f); break;
    case kLeft: if (f->pos > 0) f->MoveTo(f->pos - 1); break;
    case kRight: if (f->pos < f->len - 1) f->MoveTo(f->pos + 1); break;
    case kFirst: f->MoveTo(0); break;
    case kAfterText: AfterText(f); break;
    case kInsertOn: f->insert = true; break;
    default: break;
  }
}

}  // namespace

void EditField(PStr* text, uint8_t len, int row, int col, uint8_t end_code, uint8_t* key) {
  Field field = {len, row, col, 0, false};
  FillAttr(len, row, col, kAttrEdit);
  field.MoveTo(0);
  ShowCursor();
  uint8_t code;
  for (Action action; (action = ActionOf(code = ReadKeyCode())) != kFinish;) Apply(&field, action, code);
  *text = field.Text();
  *key = code;
  FillAttr(len, row, col, end_code);
  HideCursor();
}

}  // namespace kv
