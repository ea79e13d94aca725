/*
 * Checks the in-memory PC by calling it the way a program would, through the service pointers of
 * the global `os`, and reading the effects back from the `VirtualPc` object. Every test builds its
 * own `VirtualPc`, whose constructor puts it into `os`, so set-up calls and service calls in one
 * test act on the same drives, files and keys. Two small helpers turn handle transfers into
 * strings, so that a short or refused transfer shows up as a shorter result. The later tests
 * inject faults into chosen calls and cut the power, which needs the set-up done before the calls
 * under test.
 */
#include "hosts/virtual_pc/virtual_pc.h"

#include <gtest/gtest.h>

namespace kv {
namespace {

// The buffer starts at the full requested size and is then cut to the count transferred. End of
// file, a closed handle and an injected fault therefore all come back as a shorter or empty
// string.
std::string Read(int16_t handle, uint16_t count) {
  std::string out(count, '\0');
  uint16_t got = os.handles->Read(handle, count, reinterpret_cast<uint8_t*>(&out[0]));
  out.resize(got);
  return out;
}

// The length must fit in 16 bits, since a longer string would have its count wrapped by the cast.
// An empty string is a real request: a write of 0 bytes sets the file's length to the current
// position.
uint16_t Write(int16_t handle, const std::string& bytes) {
  return os.handles->Write(handle, static_cast<uint16_t>(bytes.size()),
                           reinterpret_cast<const uint8_t*>(bytes.data()));
}

TEST(VirtualPc, InstallsItselfAndPutsBackThePrevious) {
  Platform before = os;
  {
    // The inner block matters: the destructor has to run before the last two checks can see the
    // earlier pointers in `os` again.
    VirtualPc pc;
    // The cast gives the address of that one base within the object. With several base classes it
    // need not equal the address of the whole object.
    EXPECT_EQ(static_cast<Handles*>(&pc), os.handles);
    EXPECT_EQ(static_cast<Keyboard*>(&pc), os.keyboard);
    EXPECT_EQ(static_cast<ProcessInfo*>(&pc), os.process);
  }
  EXPECT_EQ(before.handles, os.handles);
  EXPECT_EQ(before.keyboard, os.keyboard);
}

TEST(VirtualPc, NamesMatchWithoutCaseAndKeepTheirSpelling) {
  VirtualPc pc;
  pc.PutFile("C:\\Kv\\ReadMe.Txt", "hello");
  // The escape \xFF ends at the dot, which is no hex digit, so the name holds a single byte 0xFF.
  // It checks that bytes above 127 pass through matching and listing unchanged.
  pc.PutFile("C:\\KV\\KV01\xFF.131", "ff");
  EXPECT_EQ(std::vector<std::string>({"KV01\xFF.131", "ReadMe.Txt"}), pc.List("c:\\kv"));

  // Lower-case drive, forward slash and different case all have to lead to the same entry, while
  // the name reported is the stored spelling.
  FoundFile found;
  ASSERT_EQ(kErrNone, os.search->FindFirst(Str("c:/KV/README.TXT"), kAttrArchive, &found));
  EXPECT_TRUE(Equal(found.name, "ReadMe.Txt"));
  EXPECT_EQ(5, found.size);
  ASSERT_EQ(kErrNone, os.search->FindFirst(Str("C:\\KV\\kv01\xFF.131"), kAttrArchive, &found));
  EXPECT_TRUE(Equal(found.name, "KV01\xFF.131"));

  // A new entry keeps the name as given; the current directory is reported upper case.
  int16_t h = os.handles->Create(Str("C:\\kv\\new.dat"));
  // A failed call returns the negated error code, so a result of 5 or more is a real handle.
  ASSERT_GE(h, 5);
  os.handles->Close(h);
  EXPECT_TRUE(pc.Exists("C:\\Kv\\new.dat"));
  // The listing sorts by byte value, so lower-case "new.dat" comes after "ReadMe.Txt". An order
  // without regard to case would put it before.
  EXPECT_EQ(std::vector<std::string>({"KV01\xFF.131", "ReadMe.Txt", "new.dat"}), pc.List("C:\\KV"));
  ASSERT_EQ(kErrNone, os.dirs->ChangeDir(Str("c:\\kv")));
  EXPECT_TRUE(Equal(os.dirs->CurrentDir(), "C:\\KV"));
}

TEST(VirtualPc, WildcardsInTheLastComponent) {
  VirtualPc pc;
  pc.PutFile("C:\\KV\\KV.EXE", "x");
  pc.PutFile("C:\\KV\\KVHELP.TXT", "y");
  FoundFile found;
  ASSERT_EQ(kErrNone, os.search->FindFirst(Str("C:\\KV\\*.TXT"), kAttrArchive, &found));
  EXPECT_TRUE(Equal(found.name, "KVHELP.TXT"));
  ASSERT_EQ(kErrNone, os.search->FindFirst(Str("C:\\KV\\K?.*"), kAttrArchive, &found));
  // The question mark stands for the single character V, so K?.* takes KV.EXE and passes over
  // KVHELP.TXT, whose name part is longer.
  EXPECT_TRUE(Equal(found.name, "KV.EXE"));
  // A pattern without a match ends in kErrNoMoreFiles, whereas a plain name that is missing gives
  // kErrFileNotFound.
  EXPECT_EQ(kErrNoMoreFiles, os.search->FindFirst(Str("C:\\KV\\*.COM"), kAttrArchive, &found));
}

TEST(VirtualPc, EachDriveKeepsItsCurrentDirectory) {
  VirtualPc pc;
  pc.AddDrive('A', 1000);
  pc.MakeDirs("C:\\KV\\SUB");
  pc.MakeDirs("A:\\DL");
  EXPECT_TRUE(Equal(os.dirs->CurrentDir(), "C:\\"));

  // Changing A:'s directory leaves C: current.
  ASSERT_EQ(kErrNone, os.dirs->ChangeDir(Str("A:\\DL")));
  EXPECT_EQ("C:\\", pc.Current());
  ASSERT_EQ(kErrNone, os.dirs->ChangeDir(Str("KV\\SUB")));
  ASSERT_EQ(kErrNone, os.dirs->ChangeDir(Str("..")));
  EXPECT_TRUE(Equal(os.dirs->CurrentDir(), "C:\\KV"));

  // Drives are numbered from 0 for A:, so 3 below means D:, which this PC does not have. The
  // refused call leaves A: selected.
  ASSERT_EQ(kErrNone, os.dirs->SelectDrive(0));
  EXPECT_TRUE(Equal(os.dirs->CurrentDir(), "A:\\DL"));
  EXPECT_EQ(1000, os.space->FreeBytes());
  EXPECT_EQ(kErrInvalidDrive, os.dirs->SelectDrive(3));
  EXPECT_EQ("A:\\DL", pc.Current());

  // "C:" alone and "C:name" are relative to C:'s own directory.
  pc.PutFile("C:\\KV\\SUB\\F.TXT", "f");
  // A: is current here, yet C: still remembers C:\KV, so the path resolves to C:\KV\SUB\F.TXT.
  EXPECT_GE(os.handles->Open(Str("C:SUB\\F.TXT"), kOpenRead), 5);
  FoundFile found;
  EXPECT_EQ(kErrNone, os.search->FindFirst(Str("C:..\\KV"), kAttrDirectory, &found));
  // C: goes back to its root first, so that the ".." in the next call has no parent to go to.
  ASSERT_EQ(kErrNone, os.dirs->ChangeDir(Str("C:\\")));
  EXPECT_EQ(kErrPathNotFound, os.dirs->ChangeDir(Str("C:..")));
  EXPECT_EQ(kErrPathNotFound, os.dirs->ChangeDir(Str("")));
  EXPECT_EQ(kErrPathNotFound, os.dirs->ChangeDir(Str("C:\\NONE")));
  EXPECT_EQ(kErrInvalidDrive, os.dirs->ChangeDir(Str("Q:\\")));
  // None of the four refused changes moved the current drive or its directory.
  EXPECT_EQ("A:\\DL", pc.Current());
}

TEST(VirtualPc, ErrorsOfMissingDrivesDirectoriesAndFiles) {
  VirtualPc pc;
  pc.PutFile("C:\\KV\\KV.EXE", "x");
  // The table holds results as Open returns them, with the error negated. Delete returns the same
  // code as a positive number, hence the change of sign in the loop.
  struct Case {
    const char* path;
    int16_t open;
  } cases[] = {
      {"Q:\\KV.EXE", -kErrInvalidDrive},
      {"C:\\KV\\NONE.EXE", -kErrFileNotFound},
      {"C:\\NONE\\KV.EXE", -kErrPathNotFound},
      {"C:\\KV\\KV.EXE\\X", -kErrPathNotFound},  // a file is no directory
      {"C:\\KV", -kErrAccessDenied},             // a directory is no file
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.open, os.handles->Open(Str(c.path), kOpenRead)) << c.path;
    // The row for a directory is left out here; deleting a directory is checked in
    // RenameAndDelete.
    if (c.open != -kErrAccessDenied) {
      EXPECT_EQ(-c.open, os.names->Delete(Str(c.path))) << c.path;
    }
  }
  EXPECT_EQ(-kErrAccessDenied, os.handles->Create(Str("C:\\KV")));
  EXPECT_EQ(-kErrPathNotFound, os.handles->Create(Str("C:\\NONE\\A")));
  EXPECT_EQ(kErrPathNotFound, os.dirs->MakeDir(Str("C:\\NONE\\SUB")));
  EXPECT_EQ(kErrAccessDenied, os.dirs->MakeDir(Str("C:\\kv")));
  EXPECT_EQ(kErrNone, os.dirs->MakeDir(Str("C:\\KV\\SUB")));
  EXPECT_TRUE(pc.IsDir("C:\\KV\\SUB"));
  // A refused Open or Create must not use up one of the limited handles.
  EXPECT_EQ(0, pc.open_handles());
}

TEST(VirtualPc, ReadOnlyFilesAreOnlyRead) {
  VirtualPc pc;
  pc.PutFile("C:\\KV\\KV.EXE", "program", kAttrReadOnly | kAttrArchive);
  EXPECT_EQ(-kErrAccessDenied, os.handles->Create(Str("C:\\KV\\KV.EXE")));
  EXPECT_EQ(kErrAccessDenied, os.names->Delete(Str("C:\\KV\\KV.EXE")));
  EXPECT_EQ(kErrAccessDenied, os.names->Rename(Str("C:\\KV\\KV.EXE"), Str("C:\\KV\\OLD.EXE")));
  EXPECT_EQ("program", pc.FileBytes("C:\\KV\\KV.EXE"));

  for (OpenMode mode : {kOpenRead, kOpenReadNoLink}) {
    int16_t h = os.handles->Open(Str("C:\\KV\\KV.EXE"), mode);
    ASSERT_GE(h, 5) << mode;
    // The handle was opened for reading, so the write transfers nothing and the file keeps its
    // bytes, as the check after the loop confirms.
    EXPECT_EQ(0, Write(h, "x")) << mode;
    // Position 3 of "program" is the g: three bytes give "gra", the next request for ten finds
    // only "m", and the one after that is at the end of the file.
    os.handles->Seek(h, 3);
    EXPECT_EQ("gra", Read(h, 3)) << mode;
    EXPECT_EQ("m", Read(h, 10)) << mode;
    EXPECT_EQ("", Read(h, 10)) << mode;
    os.handles->Close(h);
    EXPECT_EQ("", Read(h, 10)) << mode;  // a closed handle reads nothing
  }
  EXPECT_EQ("program", pc.FileBytes("C:\\KV\\KV.EXE"));
}

TEST(VirtualPc, HiddenSystemAndDirectoriesOnlyWhenAskedFor) {
  VirtualPc pc;
  pc.PutFile("C:\\H.SYS", "", kAttrHidden);
  pc.PutFile("C:\\S.SYS", "", kAttrSystem | kAttrReadOnly);
  pc.PutFile("C:\\R.TXT", "", kAttrReadOnly);
  pc.MakeDirs("C:\\D");
  // Hidden, system and directory entries are found only when their own bit is asked for. Archive
  // and read-only do not filter: R.TXT is found even with 0, and S.SYS is found by the system bit
  // alone although it is read-only too.
  struct Case {
    const char* path;
    uint8_t attr;
    DosError expected;
  } cases[] = {
      {"C:\\H.SYS", kAttrArchive, kErrFileNotFound},  {"C:\\H.SYS", kAttrHidden, kErrNone},
      {"C:\\S.SYS", kAttrHidden, kErrFileNotFound},   {"C:\\S.SYS", kAttrSystem, kErrNone},
      {"C:\\R.TXT", kAttrArchive, kErrNone},          {"C:\\R.TXT", 0, kErrNone},
      {"C:\\D", kAttrArchive, kErrFileNotFound},      {"C:\\D", kAttrDirectory, kErrNone},
      {"C:\\NONE\\R.TXT", kAttrArchive, kErrPathNotFound},
  };
  for (const Case& c : cases) {
    FoundFile found;
    EXPECT_EQ(c.expected, os.search->FindFirst(Str(c.path), c.attr, &found))
        << c.path << " " << int(c.attr);
  }
}

TEST(VirtualPc, WritesSpendTheDrivesFreeSpaceAndStopWhenFull) {
  VirtualPc pc;
  pc.SetFreeBytes('C', 10);
  pc.PutFile("C:\\OLD.DAT", "123456");  // setting up spends nothing
  EXPECT_EQ(10, os.space->FreeBytes());

  int16_t h = os.handles->Create(Str("C:\\NEW.DAT"));
  ASSERT_GE(h, 5);
  EXPECT_EQ(4, Write(h, "abcd"));
  EXPECT_EQ(6, os.space->FreeBytes());
  os.handles->Seek(h, 0);
  EXPECT_EQ(4, Write(h, "ABCD"));  // overwriting does not grow the file
  EXPECT_EQ(6, os.space->FreeBytes());
  // The position is 4 and 6 bytes are free, so of the ten bytes "efghij" is written and the file
  // ends at 10 bytes.
  EXPECT_EQ(6, Write(h, "efghijklmn"));  // a full disk: what fits
  EXPECT_EQ(0, os.space->FreeBytes());
  EXPECT_EQ(0, Write(h, "o"));
  os.handles->Close(h);
  EXPECT_EQ("ABCDefghij", pc.FileBytes("C:\\NEW.DAT"));

  ASSERT_EQ(kErrNone, os.names->Delete(Str("C:\\OLD.DAT")));
  // Deleting gives back the 6 bytes of OLD.DAT although setting it up cost nothing. Cutting
  // NEW.DAT then returns its 10, which makes 16, more than the drive started with.
  EXPECT_EQ(6, os.space->FreeBytes());
  h = os.handles->Create(Str("C:\\NEW.DAT"));  // cut to 0
  EXPECT_EQ(16, os.space->FreeBytes());
  EXPECT_EQ("", pc.FileBytes("C:\\NEW.DAT"));
  os.handles->Close(h);
}

TEST(VirtualPc, WritingPastTheEndFillsTheGapAndAnEmptyWriteSetsTheLength) {
  VirtualPc pc;
  pc.SetFreeBytes('C', 100);
  int16_t h = os.handles->Create(Str("C:\\A.DAT"));
  os.handles->Seek(h, 3);
  EXPECT_EQ(2, Write(h, "xy"));
  // The explicit length is needed because the text starts with zero bytes, at which a plain C
  // string would end. The gap counts as used space: 3 + 2 bytes leave 95 of 100.
  EXPECT_EQ(std::string("\0\0\0xy", 5), pc.FileBytes("C:\\A.DAT"));
  EXPECT_EQ(95, os.space->FreeBytes());
  // The empty write at position 1 shortens the file from 5 bytes to 1 and returns the other 4, so
  // 99 are free.
  os.handles->Seek(h, 1);
  EXPECT_EQ(0, Write(h, ""));
  EXPECT_EQ(std::string("\0", 1), pc.FileBytes("C:\\A.DAT"));
  EXPECT_EQ(99, os.space->FreeBytes());
  os.handles->Close(h);
  os.handles->Open(Str("C:\\A.DAT"), kOpenRead);
  // Handle 5 comes back because the Close before it freed the lowest number. The last log line is
  // that of the latest service call, so no other call may come between.
  EXPECT_EQ("open C:\\A.DAT -> 5", pc.log().back());
}

TEST(VirtualPc, StampedTimeStaysUnlessWrittenAfter) {
  VirtualPc pc;
  // The clock differs from the date and time stamped below, so the result tells which of the two
  // the file received.
  pc.SetNow(0x1111, 0x2222);
  int16_t h = os.handles->Create(Str("C:\\A.DAT"));
  Write(h, "x");
  // The stamp comes after the last write and before the close; in that order it survives. The
  // second half swaps stamp and write, and closing then puts the clock's time on the file.
  EXPECT_EQ(kErrNone, os.times->SetDateTime(h, 0x18BD, 0x8800));
  os.handles->Close(h);
  EXPECT_EQ(0x18BD, pc.Date("C:\\A.DAT"));
  EXPECT_EQ(0x8800, pc.Time("C:\\A.DAT"));

  h = os.handles->Create(Str("C:\\B.DAT"));
  os.times->SetDateTime(h, 0x18BD, 0x8800);
  Write(h, "x");  // DOS stamps the clock on closing a file written since
  os.handles->Close(h);
  EXPECT_EQ(0x1111, pc.Date("C:\\B.DAT"));
  // The handle is closed by now, and stamping through it is refused as invalid.
  EXPECT_EQ(kErrInvalidHandle, os.times->SetDateTime(h, 1, 1));
}

TEST(VirtualPc, RenameAndDelete) {
  VirtualPc pc;
  pc.AddDrive('D', 0);
  pc.PutFile("C:\\KV\\A.TXT", "a");
  pc.PutFile("C:\\KV\\B.TXT", "b");
  // The target exists under another case, so the names collide and Rename refuses instead of
  // overwriting. Replace is the call that may take over an existing file.
  EXPECT_EQ(kErrAccessDenied, os.names->Rename(Str("C:\\KV\\A.TXT"), Str("C:\\KV\\b.txt")));
  EXPECT_EQ(kErrNotSameDevice, os.names->Rename(Str("C:\\KV\\A.TXT"), Str("D:\\A.TXT")));
  EXPECT_EQ(kErrFileNotFound, os.names->Rename(Str("C:\\KV\\C.TXT"), Str("C:\\KV\\D.TXT")));
  // A rename may move a file to another directory as long as it stays on the same drive.
  ASSERT_EQ(kErrNone, os.names->Rename(Str("C:\\KV\\A.TXT"), Str("C:\\C.TXT")));
  EXPECT_EQ("a", pc.FileBytes("C:\\C.TXT"));
  EXPECT_FALSE(pc.Exists("C:\\KV\\A.TXT"));
  EXPECT_EQ(kErrAccessDenied, os.names->Delete(Str("C:\\KV")));
  EXPECT_EQ(kErrNone, os.names->Delete(Str("C:\\KV\\B.TXT")));
  EXPECT_EQ(kErrFileNotFound, os.names->Delete(Str("C:\\KV\\B.TXT")));
}

TEST(VirtualPc, ExitAndAnEmptyKeyboardEndTheRun) {
  VirtualPc pc;
  bool after = false;
  // Exit does not return to the body, so the assignment after it must not be reached.
  EXPECT_EQ(3, pc.Run([&] {
    os.process->Exit(3);
    after = true;
  }));
  EXPECT_FALSE(after);
  EXPECT_EQ(3, pc.exit_code());
  EXPECT_EQ(VirtualPc::kReturned, pc.Run([] {}));
  // A body that simply comes back also resets the stored exit code, so the 3 from the run before
  // is gone.
  EXPECT_EQ(VirtualPc::kReturned, pc.exit_code());

  pc.PushText("a\xC7");
  pc.PushExtended(kScanF10);
  std::vector<uint16_t> keys;
  EXPECT_EQ(VirtualPc::kKeyboardEmpty, pc.Run([&] {
    while (true) keys.push_back(os.keyboard->ReadKey());
  }));
  // Typed text has scan code 0, so the byte 0xC7 must arrive as 0x00C7 and not with its sign
  // extended into the high byte.
  EXPECT_EQ(std::vector<uint16_t>({'a', 0xC7, KeyWord(kScanF10)}), keys);
  EXPECT_FALSE(os.keyboard->KeyWaiting());
}

TEST(VirtualPc, AKeyHookTypesOnlyWhenTheProgramWaits) {
  VirtualPc pc;
  std::vector<std::string> seen;  // what the user saw before typing
  pc.SetKeyHook([&](VirtualPc& p) {
    seen.push_back(p.ScreenLine(0).substr(0, 4));
    // The first call types two keys, the second one key and the third none, and pushing none is
    // what ends the run.
    if (seen.size() < 3) p.PushText(seen.size() == 1 ? "ab" : "c");
  });
  pc.PushText("x");
  std::string typed;
  uint8_t cells[kScreenBytes] = {};
  EXPECT_EQ(VirtualPc::kKeyboardEmpty, pc.Run([&] {
    while (true) {
      // The test looks at the keyboard only after "x" has been read, when the hook has not been
      // asked yet. After "a" a key is rightly waiting, namely the "b".
      EXPECT_FALSE(typed.size() == 1 && os.keyboard->KeyWaiting());  // nothing typed ahead
      // The first screen cell shows how many keys have been read. The hook runs at 1, 3 and 4; at
      // 0 the pushed "x" is there and at 2 the "b" is still left, so those screens are not in
      // `seen`.
      cells[0] = static_cast<uint8_t>('0' + typed.size());
      os.display->Update({cells, 0, 0});
      typed += static_cast<char>(os.keyboard->ReadKey());
    }
  }));
  EXPECT_EQ("xabc", typed);
  EXPECT_EQ(std::vector<std::string>({std::string("1\0\0\0", 4), std::string("3\0\0\0", 4),
                                      std::string("4\0\0\0", 4)}),
            seen);
}

TEST(VirtualPc, ChildrenRunOnlyFromExistingPrograms) {
  VirtualPc pc;
  pc.PutFile("C:\\DOS\\COMMAND.COM", "");
  std::string seen;
  pc.SetChildHook([&](VirtualPc& p, const std::string& program, const std::string& tail) {
    seen = program + " " + tail + " in " + p.Current();
  });
  pc.SetCurrent("C:\\DOS");
  EXPECT_EQ(kErrFileNotFound, os.children->Execute(Str("C:\\DOS\\NONE.COM"), Str("/c KV")));
  // A program that does not exist is neither recorded as a child nor handed to the hook.
  EXPECT_TRUE(pc.children().empty());
  EXPECT_EQ(kErrNone, os.children->Execute(Str("c:\\dos\\command.com"), Str("/c KV")));
  // Program path and tail are recorded as the caller spelled them, not in the stored or upper-case
  // form.
  EXPECT_EQ(std::vector<std::string>({"c:\\dos\\command.com|/c KV"}), pc.children());
  EXPECT_EQ("c:\\dos\\command.com /c KV in C:\\DOS", seen);
}

TEST(VirtualPc, KeyboardBufferHoldsSixteen) {
  VirtualPc pc;
  os.keyboard->StuffKeys(Str("KV\r"));
  os.keyboard->StuffKeys(Str("0123456789ABCDEF"));
  // The second call adds to the first: 3 characters are held already, so 13 of the next 16 fit and
  // "DEF" is dropped.
  EXPECT_EQ("KV\r0123456789ABC", pc.stuffed());
}

TEST(VirtualPc, FailNthFailsThatCallOrEveryOneFromThere) {
  VirtualPc pc;
  pc.PutFile("C:\\A.DAT", "abc");
  pc.FailNth("open", 2);
  int16_t first = os.handles->Open(Str("C:\\A.DAT"), kOpenRead);
  EXPECT_GE(first, 5);
  EXPECT_EQ(-kErrAccessDenied, os.handles->Open(Str("C:\\A.DAT"), kOpenRead));
  int16_t third = os.handles->Open(Str("C:\\A.DAT"), kOpenRead);
  EXPECT_GE(third, 5);
  // The first handle is still open, so the open after the failed one has to get a different
  // number.
  EXPECT_NE(first, third);

  // With `from_then_on` the fault belongs to the operation and not to one handle, so reads on both
  // handles fail.
  pc.FailNth("read", 1, true);
  EXPECT_EQ("", Read(first, 3));
  EXPECT_EQ("", Read(third, 3));

  pc.FailNth("write", 2);
  int16_t h = os.handles->Create(Str("C:\\B.DAT"));
  EXPECT_EQ(1, Write(h, "x"));
  EXPECT_EQ(0, Write(h, "y"));
  EXPECT_EQ(1, Write(h, "z"));
  // The failed write neither stored a byte nor moved the position, so "z" follows directly after
  // "x".
  EXPECT_EQ("xz", pc.FileBytes("C:\\B.DAT"));

  pc.FailNth("find", 1);
  FoundFile found;
  EXPECT_EQ(kErrAccessDenied, os.search->FindFirst(Str("C:\\A.DAT"), kAttrArchive, &found));
  EXPECT_EQ(kErrNone, os.search->FindFirst(Str("C:\\A.DAT"), kAttrArchive, &found));
  pc.FailNth("mkdir", 1);
  EXPECT_EQ(kErrAccessDenied, os.dirs->MakeDir(Str("C:\\KV")));
  // An injected fault stops the call before it has an effect: the directory was not made.
  EXPECT_FALSE(pc.Exists("C:\\KV"));
}

// The count tells a sweep when the nth call no longer comes.
TEST(VirtualPc, CountsOnlyTheFaultsItInjected) {
  VirtualPc pc;
  pc.PutFile("C:\\A.DAT", "abc");
  // Calls that fail by themselves still count towards n. Two deletes of a missing file are the
  // first and second, so the fault hits the third, which would have succeeded; the fourth then
  // does.
  pc.FailNth("delete", 3);
  EXPECT_EQ(kErrFileNotFound, os.names->Delete(Str("C:\\B.DAT")));  // failing by itself
  os.names->Delete(Str("C:\\B.DAT"));
  EXPECT_EQ(0, pc.faults_injected());
  EXPECT_EQ(kErrAccessDenied, os.names->Delete(Str("C:\\A.DAT")));
  EXPECT_EQ(kErrNone, os.names->Delete(Str("C:\\A.DAT")));
  EXPECT_EQ(1, pc.faults_injected());

  pc.FailNth("settime", 1, true);
  pc.FailNth("execute", 2, true);
  for (int i = 0; i < 3; ++i) {
    // Neither handle 5 nor the program exists, yet an injected failure is counted as such, even
    // where the call would have failed anyway.
    os.times->SetDateTime(5, 1, 1);
    os.children->Execute(Str("C:\\NONE.COM"), Str(""));
  }
  // One fault from the delete, three from settime starting with its first call, and two from
  // execute starting with its second.
  EXPECT_EQ(1 + 3 + 2, pc.faults_injected());
}

TEST(VirtualPc, HandlesRunOutAtTwenty) {
  VirtualPc pc;
  pc.PutFile("C:\\A.DAT", "");
  // Numbers are given out from 5 to 19, fifteen in all, and the same file may be open many times
  // at once.
  for (int h = 5; h < 20; ++h) EXPECT_EQ(h, os.handles->Open(Str("C:\\A.DAT"), kOpenRead));
  EXPECT_EQ(-kErrTooManyOpenFiles, os.handles->Open(Str("C:\\A.DAT"), kOpenRead));
  os.handles->Close(7);
  // Create takes the lowest free number, which is the 7 just closed.
  EXPECT_EQ(7, os.handles->Create(Str("C:\\B.DAT")));
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

TEST(VirtualPc, ReplaceRenamesOverAFileButNotAReadOnlyOneOrADirectory) {
  VirtualPc pc;
  pc.PutFile("C:\\NEW", "new");
  pc.PutFile("C:\\OLD", "old");
  pc.PutFile("C:\\RO", "kept", kAttrArchive | kAttrReadOnly);
  pc.MakeDirs("C:\\DIR");
  EXPECT_EQ(kErrAccessDenied, os.names->Replace(Str("C:\\NEW"), Str("C:\\RO")));
  EXPECT_EQ(kErrAccessDenied, os.names->Replace(Str("C:\\NEW"), Str("C:\\DIR")));
  EXPECT_EQ(kErrFileNotFound, os.names->Replace(Str("C:\\NONE"), Str("C:\\OLD")));
  // This succeeds only because the two refused calls above left the source C:\NEW in place.
  EXPECT_EQ(kErrNone, os.names->Replace(Str("C:\\NEW"), Str("C:\\OLD")));
  EXPECT_EQ("new", pc.FileBytes("C:\\OLD"));
  EXPECT_EQ("kept", pc.FileBytes("C:\\RO"));
  EXPECT_EQ(kErrNone, os.names->Replace(Str("C:\\OLD"), Str("C:\\FREE")));  // a free name too
  EXPECT_EQ(std::vector<std::string>({"DIR", "FREE", "RO"}), pc.List("C:\\"));
}

TEST(VirtualPc, OnlyADirectoryIsInTheWayOfAChild) {
  VirtualPc pc;
  pc.PutFile("C:\\FILE", "x");
  pc.MakeDirs("C:\\DIR");
  EXPECT_EQ(kErrNone, os.names->ClearName(Str("C:\\FILE")));
  EXPECT_EQ(kErrNone, os.names->ClearName(Str("C:\\NONE")));
  EXPECT_EQ(kErrAccessDenied, os.names->ClearName(Str("C:\\DIR")));
  EXPECT_EQ(kErrPathNotFound, os.names->ClearName(Str("C:\\NONE\\X")));
  // ClearName reports whether something is in the way, but it does not remove a file it finds
  // there.
  EXPECT_EQ("x", pc.FileBytes("C:\\FILE"));
}

// What was set up survives a power cut; what the program wrote survives
// only as far as it was made durable.
TEST(VirtualPc, APowerCutKeepsOnlyWhatWasMadeDurable) {
  for (bool journal_committed : {false, true}) {
    SCOPED_TRACE(journal_committed);
    VirtualPc pc;
    pc.PutFile("C:\\SET.UP", "set up");
    pc.PutFile("C:\\CUT", "long bytes");
    pc.PutFile("C:\\GONE", "deleted");
    pc.PutFile("C:\\MOVED", "renamed");
    pc.MakeDirs("C:\\SUB");
    int16_t synced = os.handles->Create(Str("C:\\SUB\\SYNCED"));
    Write(synced, "on the disk");
    os.handles->Close(synced);
    int32_t size = 0;
    // The file is closed before it is synced by path. This writes its 11 bytes and the entries of
    // C:\SUB, but nothing of the root directory.
    ASSERT_EQ(kErrNone, os.names->MakeDurable(Str("C:\\SUB\\SYNCED"), &size));
    EXPECT_EQ(11, size);
    int16_t unsynced = os.handles->Create(Str("C:\\SUB\\UNSYNCED"));
    Write(unsynced, "in the cache");
    os.handles->Close(unsynced);
    // Create cuts the existing file to length 0, and neither the cut nor the new bytes are synced.
    // After the power cut the file therefore holds its old bytes, or nothing when the journal was
    // committed, but never "new".
    int16_t cut = os.handles->Create(Str("C:\\CUT"));
    Write(cut, "new");
    os.handles->Close(cut);
    os.names->Delete(Str("C:\\GONE"));
    os.names->Rename(Str("C:\\MOVED"), Str("C:\\MOVED.NEW"));
    pc.Crash(journal_committed);
    EXPECT_EQ("set up", pc.FileBytes("C:\\SET.UP"));
    EXPECT_EQ("on the disk", pc.FileBytes("C:\\SUB\\SYNCED"));
    if (journal_committed) {
      // The names stand as they stood; the bytes that were never synced are lost.
      EXPECT_EQ(std::vector<std::string>({"SYNCED", "UNSYNCED"}), pc.List("C:\\SUB"));
      EXPECT_EQ("", pc.FileBytes("C:\\SUB\\UNSYNCED"));
      EXPECT_EQ("", pc.FileBytes("C:\\CUT"));
      EXPECT_EQ(std::vector<std::string>({"CUT", "MOVED.NEW", "SET.UP", "SUB"}), pc.List("C:\\"));
      EXPECT_EQ("renamed", pc.FileBytes("C:\\MOVED.NEW"));
    } else {
      // UNSYNCED was created after the last sync of C:\SUB, so its entry never reached the disk.
      EXPECT_EQ(std::vector<std::string>({"SYNCED"}), pc.List("C:\\SUB"));
      EXPECT_EQ("long bytes", pc.FileBytes("C:\\CUT"));
      // The root directory was not synced, so the delete and the rename are undone: GONE and MOVED
      // are back, and MOVED.NEW does not exist.
      EXPECT_EQ(std::vector<std::string>({"CUT", "GONE", "MOVED", "SET.UP", "SUB"}), pc.List("C:\\"));
      EXPECT_EQ("deleted", pc.FileBytes("C:\\GONE"));
    }
  }
}

// Syncing a file puts its directory's entries on the disk too; the disk
// reset puts everything there.
TEST(VirtualPc, SyncsReachTheDirectoryAndTheDiskReset) {
  for (bool reset : {false, true}) {
    SCOPED_TRACE(reset);
    VirtualPc pc;
    pc.PutFile("C:\\A", "a");
    pc.PutFile("C:\\B", "b");
    pc.PutFile("C:\\SUB\\C", "c");
    os.names->Rename(Str("C:\\A"), Str("C:\\A2"));
    os.names->Delete(Str("C:\\B"));
    os.names->Delete(Str("C:\\SUB\\C"));
    // LATE is created before the sync, so its entry reaches the disk either way, while its bytes
    // do so only with the disk reset.
    int16_t h = os.handles->Create(Str("C:\\LATE"));
    Write(h, "late");
    os.handles->Close(h);
    int32_t size = 0;
    if (reset) {
      ASSERT_EQ(kErrNone, os.dirs->DiskReset());
    } else {
      // Syncing A2 alone also makes the rename of A, the delete of B and the new name LATE
      // durable, since all of them are entries of the root directory.
      ASSERT_EQ(kErrNone, os.names->MakeDurable(Str("C:\\A2"), &size));
    }
    pc.Crash();
    EXPECT_EQ(std::vector<std::string>({"A2", "LATE", "SUB"}), pc.List("C:\\"));
    EXPECT_EQ(reset ? "late" : "", pc.FileBytes("C:\\LATE"));  // its bytes were not synced
    // Another directory's entries stay as its last sync left them.
    EXPECT_EQ(reset ? std::vector<std::string>() : std::vector<std::string>({"C"}), pc.List("C:\\SUB"));
    EXPECT_EQ(kErrFileNotFound, os.names->MakeDurable(Str("C:\\NONE"), &size));
  }
}

// What a child writes is not on the disk until the program syncs it.
TEST(VirtualPc, WhatAChildWritesNeedsASync) {
  VirtualPc pc;
  pc.PutFile("C:\\COMMAND.COM", "shell");
  // PutFile outside a child counts as set up and survives a power cut. Called from this hook,
  // during Execute, it counts as the child's own writing and needs a sync like any other.
  pc.SetChildHook([](VirtualPc& p, const std::string&, const std::string&) {
    p.PutFile("C:\\OUT", "child");
    p.PutFile("C:\\SYNCED", "child");
  });
  ASSERT_EQ(kErrNone, os.children->Execute(Str("C:\\COMMAND.COM"), Str("/c X")));
  int32_t size = 0;
  ASSERT_EQ(kErrNone, os.names->MakeDurable(Str("C:\\SYNCED"), &size));
  // With the journal committed the names stand, so what is tested is the bytes: only those of the
  // file synced after the child ended are kept.
  pc.Crash(true);
  EXPECT_EQ("", pc.FileBytes("C:\\OUT"));
  EXPECT_EQ("child", pc.FileBytes("C:\\SYNCED"));
}

}  // namespace
}  // namespace kv
