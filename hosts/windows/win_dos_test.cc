#include "hosts/windows/win_dos.h"

#include <string.h>

#include "hosts/windows/win_test.h"

namespace kv {
namespace {

// A quoted program name counts as one word even with a blank inside it, but quotes around a
// parameter do not join it: "two words" counts as 2. Trailing blanks add nothing, and leading ones
// do not turn the program's name into a parameter.
WIN_TEST(WinDos, ParametersAreTheWordsAfterTheProgram) {
  struct Case {
    const wchar_t* line;
    int count;
  } cases[] = {
      {L"KV-1070Z.EXE", 0},
      {L"KV-1070Z.EXE   \t ", 0},
      {L"\"C:\\Program Files\\KV\\KV-1070Z.EXE\"", 0},
      {L"\"C:\\Program Files\\KV\\KV-1070Z.EXE\" x", 1},
      {L"KV-1070Z.EXE /a b", 2},
      {L"  KV-1070Z.EXE \"two words\"", 2},
  };
  for (const Case& c : cases) WIN_EXPECT_EQ(c.count, CountParams(c.line));
}

// The low codes pass through unchanged, such as 2, 15 and 17. Later Win32 codes are folded into
// the nearest DOS one: a bad name or a non-directory becomes 3, a sharing violation or an existing
// name becomes 5.
WIN_TEST(WinDos, ErrorsAreDossOwn) {
  struct Case {
    DWORD win;
    int dos;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, 2}, {ERROR_PATH_NOT_FOUND, 3}, {ERROR_TOO_MANY_OPEN_FILES, 4},
      {ERROR_ACCESS_DENIED, 5}, {ERROR_INVALID_HANDLE, 6}, {ERROR_INVALID_DRIVE, 15},
      {ERROR_NOT_SAME_DEVICE, 17}, {ERROR_INVALID_NAME, 3}, {ERROR_SHARING_VIOLATION, 5},
      {ERROR_ALREADY_EXISTS, 5}, {ERROR_DIRECTORY, 3},
  };
  for (const Case& c : cases) WIN_EXPECT_EQ(c.dos, DosErrorOf(c.win));
}

WIN_TEST(WinDos, TheReleaseDateIsLocalTime) {
  FILETIME stamp, local;
  SYSTEMTIME back;
  // The date packs years since 1980 from bit 9, the month from bit 5 and the day below: 12, 5, 29
  // is 29 May 1992. The time keeps its hour from bit 11, so 17 << 11 is 17:00:00.
  const uint16_t date = (12 << 9) | (5 << 5) | 29, time = (17 << 11);
  WIN_EXPECT_TRUE(LocalFileTime(date, time, &stamp));
  // File times are UTC, so the stamp is turned back to local time before its fields are compared.
  WIN_EXPECT_TRUE(FileTimeToLocalFileTime(&stamp, &local) && FileTimeToSystemTime(&local, &back));
  WIN_EXPECT_EQ(1992, back.wYear);
  WIN_EXPECT_EQ(5, back.wMonth);
  WIN_EXPECT_EQ(29, back.wDay);
  WIN_EXPECT_EQ(17, back.wHour);
  WIN_EXPECT_EQ(0, back.wMinute);
  WIN_EXPECT_EQ(0, back.wSecond);
}

// A fresh directory of the temporary folder, made current.
struct ScratchDir {
  wchar_t old[MAX_PATH];
  wchar_t path[MAX_PATH];
  ScratchDir() {
    GetCurrentDirectoryW(MAX_PATH, old);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // With a unique number of 0 this creates an empty file to claim the name, which must be
    // deleted before a directory can take it.
    GetTempFileNameW(temp, L"kvw", 0, path);
    DeleteFileW(path);
    CreateDirectoryW(path, nullptr);
    SetCurrentDirectoryW(path);
  }
  // Empties one level only: each entry is tried both as a file and as a directory, and the call
  // that does not fit simply fails. A subdirectory must therefore be empty to go.
  ~ScratchDir() {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(L"*", &data);
    do {
      // A read-only attribute, which some tests set, would make DeleteFileW fail.
      SetFileAttributesW(data.cFileName, FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(data.cFileName);
      RemoveDirectoryW(data.cFileName);
    } while (find != INVALID_HANDLE_VALUE && FindNextFileW(find, &data));
    // The open search and the current directory both keep the directory in use, so both are given
    // up before it is removed.
    FindClose(find);
    SetCurrentDirectoryW(old);
    RemoveDirectoryW(path);
  }
};

// Returns the handle still open, or the negated error of Create; the caller closes it. The length
// must fit in 16 bits.
int16_t CreateWith(WinDos* dos, const char* name, const char* bytes) {
  int16_t handle = dos->Create(Str(name));
  if (handle >= 0) dos->Write(handle, static_cast<uint16_t>(strlen(bytes)), reinterpret_cast<const uint8_t*>(bytes));
  return handle;
}

WIN_TEST(WinDos, FilesAreWrittenReadAndFound) {
  ScratchDir scratch;
  WinDos dos;
  int16_t handle = CreateWith(&dos, "KV.EXE", "0123456789");
  WIN_EXPECT_TRUE(handle >= 5);  // 0 to 4 stay DOS's standard handles
  dos.Close(handle);
  handle = dos.Open(Str("kv.exe"), kOpenRead);
  WIN_EXPECT_TRUE(handle >= 5);
  uint8_t bytes[16] = {};
  // The position counts from the start of the file: from 6 of 10 bytes, a read of 16 yields 4, and
  // the next one 0.
  dos.Seek(handle, 6);
  WIN_EXPECT_EQ(4, dos.Read(handle, 16, bytes));
  WIN_EXPECT_EQ(0, memcmp(bytes, "6789", 4));
  WIN_EXPECT_EQ(0, dos.Read(handle, 16, bytes));
  dos.Close(handle);
  FoundFile found;
  WIN_EXPECT_EQ(kErrNone, dos.FindFirst(Str("KV.EXE"), kAttrArchive, &found));
  WIN_EXPECT_TRUE(Equal(found.name, "KV.EXE"));
  WIN_EXPECT_EQ(10, found.size);
  WIN_EXPECT_EQ(kAttrArchive, found.attr);
  // A missing file in an existing directory is an empty search; only a missing directory is a path
  // error.
  WIN_EXPECT_EQ(kErrNoMoreFiles, dos.FindFirst(Str("KVHELP.TXT"), kAttrArchive, &found));
  WIN_EXPECT_EQ(kErrPathNotFound, dos.FindFirst(Str("NONE\\KV.EXE"), kAttrArchive, &found));
  // A new Create empties the file.
  dos.Close(dos.Create(Str("KV.EXE")));
  WIN_EXPECT_EQ(kErrNone, dos.FindFirst(Str("KV.EXE"), kAttrArchive, &found));
  WIN_EXPECT_EQ(0, found.size);
}

WIN_TEST(WinDos, TheStampIsTheReleaseDate) {
  ScratchDir scratch;
  WinDos dos;
  int16_t handle = CreateWith(&dos, "KVHELP.TXT", "help");
  const uint16_t date = (12 << 9) | (5 << 5) | 29, time = (17 << 11);
  WIN_EXPECT_EQ(kErrNone, dos.SetDateTime(handle, date, time));
  dos.Close(handle);
  // Close gives up the handle's slot, so its old number no longer reaches the file.
  WIN_EXPECT_EQ(kErrInvalidHandle, dos.SetDateTime(handle, date, time));
  WIN32_FILE_ATTRIBUTE_DATA data;
  FILETIME want;
  LocalFileTime(date, time, &want);
  WIN_EXPECT_TRUE(GetFileAttributesExW(L"KVHELP.TXT", GetFileExInfoStandard, &data));
  WIN_EXPECT_EQ(want.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime);
  WIN_EXPECT_EQ(want.dwHighDateTime, data.ftLastWriteTime.dwHighDateTime);
}

WIN_TEST(WinDos, ReadOnlyFilesAndDirectoriesAreRefused) {
  ScratchDir scratch;
  WinDos dos;
  dos.Close(CreateWith(&dos, "KVARREL.INS", "C:\\KV\r\n"));
  SetFileAttributesW(L"KVARREL.INS", FILE_ATTRIBUTE_READONLY);
  WIN_EXPECT_EQ(-kErrAccessDenied, dos.Create(Str("KVARREL.INS")));
  WIN_EXPECT_EQ(kErrAccessDenied, dos.Delete(Str("KVARREL.INS")));
  WIN_EXPECT_EQ(kErrAccessDenied, dos.Rename(Str("KVARREL.INS"), Str("OLD.INS")));
  // A new file is never renamed over a read-only one.
  dos.Close(CreateWith(&dos, "KVARREL.IN$", "new"));
  WIN_EXPECT_EQ(kErrAccessDenied, dos.Replace(Str("KVARREL.IN$"), Str("KVARREL.INS")));
  WIN_EXPECT_TRUE(GetFileAttributesW(L"KVARREL.IN$") != INVALID_FILE_ATTRIBUTES);
  int16_t handle = dos.Open(Str("KVARREL.INS"), kOpenReadNoLink);
  WIN_EXPECT_TRUE(handle >= 5);
  dos.Close(handle);
  FoundFile found;
  WIN_EXPECT_EQ(kErrNone, dos.FindFirst(Str("KVARREL.INS"), kAttrArchive, &found));
  WIN_EXPECT_EQ(kAttrReadOnly, found.attr & kAttrReadOnly);
  WIN_EXPECT_EQ(kErrNone, dos.MakeDir(Str("KV")));
  WIN_EXPECT_EQ(kErrAccessDenied, dos.MakeDir(Str("KV")));
  WIN_EXPECT_EQ(-kErrAccessDenied, dos.Create(Str("KV")));
  WIN_EXPECT_EQ(kErrAccessDenied, dos.Delete(Str("KV")));
  WIN_EXPECT_EQ(-kErrAccessDenied, dos.Open(Str("KV"), kOpenRead));
  WIN_EXPECT_EQ(kErrNoMoreFiles, dos.FindFirst(Str("KV"), kAttrArchive, &found));
  WIN_EXPECT_EQ(kErrNone, dos.FindFirst(Str("KV"), kAttrDirectory, &found));
}

WIN_TEST(WinDos, HiddenFilesAreFoundOnlyWhenNamed) {
  ScratchDir scratch;
  WinDos dos;
  dos.Close(CreateWith(&dos, "KV.DSI", "x"));
  SetFileAttributesW(L"KV.DSI", FILE_ATTRIBUTE_HIDDEN);
  FoundFile found;
  WIN_EXPECT_EQ(kErrNoMoreFiles, dos.FindFirst(Str("KV.DSI"), kAttrArchive, &found));
  WIN_EXPECT_EQ(kErrNone, dos.FindFirst(Str("KV.DSI"), kAttrArchive | kAttrHidden, &found));
}

WIN_TEST(WinDos, NamesDevicesAndDrives) {
  ScratchDir scratch;
  WinDos dos;
  WIN_EXPECT_EQ(-kErrFileNotFound, dos.Open(Str("NOTHERE.TXT"), kOpenRead));
  WIN_EXPECT_EQ(-kErrPathNotFound, dos.Open(Str("NOWHERE\\KV.EXE"), kOpenRead));
  WIN_EXPECT_EQ(-kErrFileNotFound, dos.Open(Str("NUL"), kOpenRead));  // a device is no file
  int unused = 0;
  // Looks from Z down for a letter without a drive; bit 0 of the mask is A. The same number then
  // serves SelectDrive, which also counts from 0 for A.
  for (int d = 25; d >= 0 && !unused; --d) {
    if (!(GetLogicalDrives() >> d & 1)) unused = d;
  }
  PStr on_unused = Str("Q:\\KV.EXE");
  on_unused.s[0] = static_cast<char>('A' + unused);
  WIN_EXPECT_EQ(-kErrInvalidDrive, dos.Open(on_unused, kOpenRead));
  WIN_EXPECT_EQ(kErrInvalidDrive, dos.SelectDrive(static_cast<uint8_t>(unused)));
  dos.Close(CreateWith(&dos, "A.TXT", "a"));
  dos.Close(CreateWith(&dos, "B.TXT", "b"));
  // Renaming onto an existing name is refused rather than replacing that file.
  WIN_EXPECT_EQ(kErrAccessDenied, dos.Rename(Str("A.TXT"), Str("B.TXT")));
  WIN_EXPECT_EQ(kErrNone, dos.Rename(Str("A.TXT"), Str("C.TXT")));
  WIN_EXPECT_EQ(kErrNone, dos.Delete(Str("C.TXT")));
  WIN_EXPECT_EQ(kErrFileNotFound, dos.Delete(Str("C.TXT")));
}

WIN_TEST(WinDos, TheHandleTableRunsOut) {
  ScratchDir scratch;
  WinDos dos;
  dos.Close(CreateWith(&dos, "KV.EXE", "x"));
  int16_t handles[17];
  for (int16_t& h : handles) h = dos.Open(Str("KV.EXE"), kOpenRead);
  for (int i = 0; i < 16; ++i) WIN_EXPECT_TRUE(handles[i] >= 5);
  WIN_EXPECT_EQ(-kErrTooManyOpenFiles, handles[16]);
  // The last entry is the negative error of the refused open, so Close must also put up with a
  // number that was never a handle.
  for (int16_t h : handles) dos.Close(h);
  dos.Close(handles[0]);  // a second close does nothing
  int16_t again = dos.Open(Str("KV.EXE"), kOpenRead);
  WIN_EXPECT_TRUE(again >= 5);
  dos.Close(again);
}

WIN_TEST(WinDos, TheOwnPathIsTheRunningModule) {
  WinDos dos;
  PStr own = dos.ProgramPath();
  // The path comes back in full with its drive, and must survive the conversion to code page 437
  // well enough to open the module again, whose first bytes are the MZ signature.
  WIN_EXPECT_TRUE(own.len > 3 && own.s[1] == ':');
  int16_t handle = dos.Open(own, kOpenRead);
  WIN_EXPECT_TRUE(handle >= 5);
  uint8_t mz[2] = {};
  WIN_EXPECT_EQ(2, dos.Read(handle, 2, mz));
  WIN_EXPECT_EQ('M', mz[0]);
  WIN_EXPECT_EQ('Z', mz[1]);
  dos.Close(handle);
}

// The directory accepted last is held until the installer ends: it can be
// neither renamed nor removed meanwhile, even once it is no longer current.
// One that is refused is not held.
WIN_TEST(WinDos, TheAcceptedDirectoryIsHeld) {
  ScratchDir scratch;
  {
    WinDos dos;
    WIN_EXPECT_EQ(kErrNone, dos.MakeDir(Str("KV")));
    WIN_EXPECT_EQ(kErrNone, dos.MakeDir(Str("NEXT")));
    // Renaming there and back shows that nothing holds the directory yet, so the later refusals
    // come from the hold.
    WIN_EXPECT_TRUE(MoveFileW(L"KV", L"KV.OLD") && MoveFileW(L"KV.OLD", L"KV"));
    dos.Close(CreateWith(&dos, "FILE", "x"));
    WIN_EXPECT_EQ(kErrPathNotFound, dos.ChangeDir(Str("FILE")));
    WIN_EXPECT_EQ(kErrNone, dos.ChangeDir(Str("KV")));
    // Windows itself keeps a process's current directory from being removed, so the test steps out
    // of KV first; otherwise the checks below would not prove the hold.
    SetCurrentDirectoryW(scratch.path);
    WIN_EXPECT_TRUE(!MoveFileW(L"KV", L"KV.OLD"));
    WIN_EXPECT_TRUE(!RemoveDirectoryW(L"KV"));
    WIN_EXPECT_TRUE(MoveFileW(L"FILE", L"FILE.OLD"));
    // Another directory accepted takes the hold over.
    WIN_EXPECT_EQ(kErrNone, dos.ChangeDir(Str("NEXT")));
    SetCurrentDirectoryW(scratch.path);
    WIN_EXPECT_TRUE(MoveFileW(L"KV", L"KV.OLD"));
    WIN_EXPECT_TRUE(!MoveFileW(L"NEXT", L"NEXT.OLD"));
  }
  // The WinDos has been destroyed with the inner block, which released its hold on NEXT.
  WIN_EXPECT_TRUE(MoveFileW(L"NEXT", L"NEXT.OLD"));
}

// Reads go on until the count is reached or the file has no more; a pipe
// hands over what its writer has put in so far.
WIN_TEST(WinDos, AShortReadGoesOn) {
  HANDLE read_end, write_end;
  WIN_EXPECT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  HANDLE writer = CreateThread(
      nullptr, 0,
      [](void* end) -> DWORD {
        DWORD done;
        static const char* const kPieces[] = {"abc", "defg", "hij"};
        for (const char* piece : kPieces) {
          WriteFile(end, piece, static_cast<DWORD>(strlen(piece)), &done, nullptr);
          // The pause lets the reader find the pipe holding less than it asked for: the first 8
          // bytes need all three pieces, 3 + 4 + 1.
          Sleep(20);
        }
        // Closing the last write end is what ends the second read at 2 bytes; with it open, the
        // reader would wait forever.
        CloseHandle(end);
        return 0;
      },
      write_end, 0, nullptr);
  uint8_t bytes[16] = {};
  WIN_EXPECT_EQ(8, ReadFully(read_end, bytes, 8));
  WIN_EXPECT_EQ(0, memcmp(bytes, "abcdefgh", 8));
  WIN_EXPECT_EQ(2, ReadFully(read_end, bytes, 8));  // the writer is gone
  WIN_EXPECT_EQ(0, memcmp(bytes, "ij", 2));
  WaitForSingleObject(writer, INFINITE);
  CloseHandle(writer);
  CloseHandle(read_end);
}

// The services with the Win32 handle behind a DOS handle at hand.
struct WinDosProbe : WinDos {
  using WinDos::HandleOf;
};

// Success waits for every written file to reach the disk: a file whose
// bytes could not be flushed makes the disk reset fail.
WIN_TEST(WinDos, DiskResetFailsWhenAWrittenFileWasNotFlushed) {
  ScratchDir scratch;
  {
    WinDosProbe dos;
    dos.Close(CreateWith(&dos, "KV.EXE", "0123456789"));
    // The ordinary case first: the close flushed the file, so the reset has nothing to report.
    WIN_EXPECT_EQ(kErrNone, dos.DiskReset());
  }
  WinDosProbe dos;
  int16_t handle = CreateWith(&dos, "KVARREL.INS", "C:\\KV\r\n");
  // Its Win32 handle taken away underneath: the flush at the close fails.
  CloseHandle(dos.HandleOf(handle));
  // Close returns nothing, so the failure has to be remembered until DiskReset can report it.
  dos.Close(handle);
  WIN_EXPECT_EQ(kErrAccessDenied, dos.DiskReset());
}

// Deleting frees what a regular file with one name holds on the disk;
// nothing for a second name, a directory or a missing file, and no more
// than its allocation for a sparse one.
WIN_TEST(WinDos, FreedByDeleteCountsWhatDeletingGivesBack) {
  ScratchDir scratch;
  WinDos dos;
  dos.Close(CreateWith(&dos, "KV.EXE", "0123456789"));
  // The file's 10 bytes are counted, not the whole clusters they occupy.
  WIN_EXPECT_EQ(10, dos.FreedByDelete(Str("KV.EXE")));
  dos.Close(CreateWith(&dos, "KVUTIL.EXE", "01234"));
  // Both names now lead to one file, so deleting either leaves the data in place and frees
  // nothing.
  WIN_EXPECT_TRUE(CreateHardLinkW(L"SECOND.EXE", L"KVUTIL.EXE", nullptr));
  WIN_EXPECT_EQ(0, dos.FreedByDelete(Str("KVUTIL.EXE")));
  WIN_EXPECT_EQ(0, dos.FreedByDelete(Str("SECOND.EXE")));
  WIN_EXPECT_EQ(kErrNone, dos.MakeDir(Str("KV.DIR")));
  WIN_EXPECT_EQ(0, dos.FreedByDelete(Str("KV.DIR")));
  WIN_EXPECT_EQ(0, dos.FreedByDelete(Str("NONE.EXE")));
  HANDLE sparse = CreateFileW(L"KV01.131", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  DWORD done;
  // The file must be sparse before it is extended, or the file system would allocate the full
  // gigabyte.
  DeviceIoControl(sparse, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &done, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = 1 << 30;
  WIN_EXPECT_TRUE(SetFilePointerEx(sparse, end, nullptr, FILE_BEGIN) && SetEndOfFile(sparse));
  CloseHandle(sparse);
  // The length is 1 << 30, but no bytes were written; a result under 1 << 20 shows that the
  // allocation was counted instead.
  WIN_EXPECT_TRUE(dos.FreedByDelete(Str("KV01.131")) < (1 << 20));
}

}  // namespace
}  // namespace kv
