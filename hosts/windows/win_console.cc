#include "hosts/windows/win_console.h"

#include "hosts/windows/win_keys.h"
#include "hosts/windows/win_names.h"
#include "platform/cp437.h"
#include "platform/pc_display.h"
#include "platform/pc_keys.h"

namespace kv {
namespace {

const char kNoConsole[] = "KV-1070Z: no console to run on\r\n";
const wchar_t kNotice[] = L"Please enlarge the console window to 80 x 25";
const DWORD kCursorPercent = 25;  // an underline

WinConsole* the_console;

// Ctrl+Break stops nothing, as on DOS; Ctrl+C is counted as the key it is.
// Closing the console, logging off or shutting down end the run, with the
// console's modes given back.
BOOL WINAPI OnControl(DWORD event) {
  if (event == CTRL_BREAK_EVENT) return TRUE;
  if (event == CTRL_C_EVENT) {
    if (the_console) the_console->CountCtrlC();
    return TRUE;
  }
  if (the_console) the_console->Restore();
  return FALSE;
}

HANDLE OpenConsole(const wchar_t* name) {
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

bool IsKeyEvent(const INPUT_RECORD& rec) {
  return rec.EventType == KEY_EVENT && DosKeyCode(rec.Event.KeyEvent) >= 0;
}

}  // namespace

void ToConsoleCells(const uint8_t* cells, CHAR_INFO* out) {
  for (int i = 0; i < kScreenRows * kScreenCols; ++i) {
    uint8_t ch = cells[2 * i];
    out[i].Char.UnicodeChar = static_cast<WCHAR>(ch ? Cp437ToUnicode(ch) : ' ');
    out[i].Attributes = cells[2 * i + 1];
  }
}

bool WinConsole::Open(const char** refusal) {
  *refusal = kNoConsole;
  in_ = OpenConsole(L"CONIN$");
  out_ = OpenConsole(L"CONOUT$");
  CONSOLE_SCREEN_BUFFER_INFO info;
  return GetConsoleMode(in_, &saved_mode_) && GetConsoleScreenBufferInfo(out_, &info);
}

void WinConsole::Install() {
  os.bios = this;
  os.display = this;
  os.keyboard = this;
  the_console = this;
  GetConsoleCursorInfo(out_, &saved_cursor_);
  ctrl_c_typed_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnControl, TRUE);
  TakeInput();
}

// No line input or echo; window events tell of a new size. Processed input
// stays on, so that every console hands Ctrl+C to the control handler:
// wine's terminal console sends it there whatever the mode, and wine 10's,
// given it with processed input off, queues no key, ends a pending read
// with nothing and fails its next request once a wait on the input is
// under way; no key reaches the installer after that.
void WinConsole::TakeInput() {
  const DWORD kept = ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE;
  SetConsoleMode(in_, ENABLE_WINDOW_INPUT | ENABLE_PROCESSED_INPUT | (saved_mode_ & kept));
}

// Called on the handler's own thread: the count is read by ReadKey, the
// event wakes its wait. A child program's Ctrl+C is its own.
void WinConsole::CountCtrlC() {
  if (suspended_) return;
  InterlockedIncrement(&ctrl_c_);
  SetEvent(ctrl_c_typed_);
}

// Start above end, or an end below the character cell, is the BIOS's way
// to hide the cursor.
void WinConsole::SetCursorShape(uint8_t start, uint8_t end) { cursor_visible_ = CursorShapeShown(start, end); }

void WinConsole::LineText(const char* text, int count) {
  wchar_t wide[256];
  DWORD written;
  while (count > 0) {
    int part = count < 255 ? count : 255;
    ToWide(text, part, wide, 256);
    WriteConsoleW(out_, wide, part, &written, nullptr);
    text += part;
    count -= part;
  }
}

void WinConsole::Update(const ScreenState& screen) {
  if (!paging_) MakeRoom();
  screen_ = screen;
  paging_ = true;
  Paint();
}

void WinConsole::Beep() {
  DWORD written;
  WriteConsoleW(out_, L"\a", 1, &written, nullptr);
}

// A buffer and a window of at least 80 x 25 where the console allows it.
void WinConsole::MakeRoom() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out_, &info)) return;
  COORD size = info.dwSize;
  if (size.X < kScreenCols) size.X = kScreenCols;
  if (size.Y < kScreenRows) size.Y = kScreenRows;
  SetConsoleScreenBufferSize(out_, size);
  SMALL_RECT window = info.srWindow;
  if (window.Right - window.Left + 1 < kScreenCols) window.Right = window.Left + kScreenCols - 1;
  if (window.Bottom - window.Top + 1 < kScreenRows) window.Bottom = window.Top + kScreenRows - 1;
  SetConsoleWindowInfo(out_, TRUE, &window);
}

// The window, and the largest window the display allows: wine's console
// takes the size of its terminal as the largest.
bool WinConsole::Fits() {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(out_, &info)) return true;
  origin_ = {info.srWindow.Left, info.srWindow.Top};
  COORD largest = GetLargestConsoleWindowSize(out_);
  bool known = largest.X > 0 && largest.Y > 0;
  return info.srWindow.Right - info.srWindow.Left + 1 >= kScreenCols &&
         info.srWindow.Bottom - info.srWindow.Top + 1 >= kScreenRows &&
         (!known || (largest.X >= kScreenCols && largest.Y >= kScreenRows));
}

// The whole buffer each time: the console keeps the cells and shows what
// changed. A window too small for the page gets the notice on a cleared
// top line instead.
void WinConsole::Paint() {
  if (!paging_ || suspended_) return;
  notice_ = !Fits();
  static CHAR_INFO cells[kScreenRows * kScreenCols];
  COORD size = {kScreenCols, kScreenRows};
  if (notice_) {
    size = {sizeof kNotice / sizeof *kNotice - 1, 1};
    for (int i = 0; i < size.X; ++i) cells[i] = {{kNotice[i]}, 7};
  } else {
    ToConsoleCells(screen_.cells, cells);
  }
  SMALL_RECT area = {origin_.X, origin_.Y, static_cast<SHORT>(origin_.X + size.X - 1),
                     static_cast<SHORT>(origin_.Y + size.Y - 1)};
  WriteConsoleOutputW(out_, cells, size, {0, 0}, &area);
  PlaceCursor(!notice_ && cursor_visible_);
}

// Ended behind the notice: the page's rows that hold text as plain lines,
// so that no message is lost.
void WinConsole::WriteLines() {
  SetConsoleCursorPosition(out_, origin_);
  for (int r = 0; r < kScreenRows; ++r) {
    const uint8_t* row = screen_.cells + r * kScreenCols * 2;
    int len = kScreenCols;
    while (len > 0 && (row[2 * (len - 1)] == ' ' || row[2 * (len - 1)] == 0)) --len;
    if (len == 0) continue;
    char text[kScreenCols];
    for (int c = 0; c < len; ++c) text[c] = static_cast<char>(row[2 * c]);
    LineText(text, len);
    LineText("\r\n", 2);
  }
}

void WinConsole::PlaceCursor(bool visible) {
  COORD at = {static_cast<SHORT>(origin_.X + screen_.cursor_col), static_cast<SHORT>(origin_.Y + screen_.cursor_row)};
  if (notice_) at = {static_cast<SHORT>(origin_.X + sizeof kNotice / sizeof *kNotice - 1), origin_.Y};
  SetConsoleCursorPosition(out_, at);
  CONSOLE_CURSOR_INFO cursor = {kCursorPercent, visible};
  SetConsoleCursorInfo(out_, &cursor);
}

// The child gets the console as the installer found it.
void WinConsole::Suspend() {
  if (suspended_) return;
  suspended_ = true;
  SetConsoleMode(in_, saved_mode_);
  if (paging_ && !notice_) PlaceCursor(true);
  SetConsoleCursorInfo(out_, &saved_cursor_);
}

void WinConsole::Resume() {
  if (!suspended_ || restored_) return;
  suspended_ = false;
  TakeInput();
  Paint();
}

// Keys typed and not read are dropped: they must not reach the command
// interpreter.
void WinConsole::Restore() {
  if (restored_) return;
  if (paging_ && notice_ && !suspended_) WriteLines();
  Suspend();
  restored_ = true;
  FlushConsoleInputBuffer(in_);
  ctrl_c_ = 0;
}

// Events that are no keys are taken out of the way; a new size repaints.
// While the notice shows, keys are dropped too: nothing acts on a page the
// user cannot see.
bool WinConsole::KeyWaiting() {
  if (notice_) Paint();  // a window made larger gives no event of its own
  if (notice_) InterlockedExchange(&ctrl_c_, 0);
  for (;;) {
    if (repeats_ > 0 || ctrl_c_ > 0) return true;
    INPUT_RECORD rec;
    DWORD got = 0;
    if (!PeekConsoleInputW(in_, &rec, 1, &got) || got == 0) return false;
    if (IsKeyEvent(rec) && !notice_) return true;
    ReadConsoleInputW(in_, &rec, 1, &got);
    if (rec.EventType == WINDOW_BUFFER_SIZE_EVENT) Paint();
  }
}

// The wait is on the input handle and on a Ctrl+C, which costs no
// processor time.
uint16_t WinConsole::ReadKey() {
  HANDLE wakes[2] = {in_, ctrl_c_typed_};
  while (!KeyWaiting()) WaitForMultipleObjects(2, wakes, FALSE, INFINITE);
  if (repeats_ > 0) {
    --repeats_;
    return BiosKeyWord(static_cast<uint8_t>(last_code_));
  }
  if (ctrl_c_ > 0) {
    InterlockedDecrement(&ctrl_c_);
    last_code_ = 3;
    return BiosKeyWord(3);
  }
  INPUT_RECORD rec;
  DWORD got;
  ReadConsoleInputW(in_, &rec, 1, &got);
  last_code_ = DosKeyCode(rec.Event.KeyEvent);
  WORD count = rec.Event.KeyEvent.wRepeatCount;
  repeats_ = count > 1 ? count - 1 : 0;
  return BiosKeyWord(static_cast<uint8_t>(last_code_));
}

}  // namespace kv
