/*
 * Runs the DOS calls of HostDos on real files, folders and child processes of the host and
 * compares two views: the code or name the DOS side gets back, and what the host then holds. Most
 * tests work in the folder `dir_`, which is also the current directory when a test begins, so
 * short DOS names and At() meet in the same place. Tests of children also put a display into the
 * global `os`, to see whether it is suspended around the run. Tests that change the time zone,
 * signal handling or `os` through ScopedOs put the old state back, as all share one process.
 */
#include "hosts/posix/host_dos.h"

#include "hosts/posix/local_time.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts/posix/host_dos_fixture.h"
#include "hosts/posix/host_paths.h"

namespace kv {
namespace {

using namespace testing_host;

TEST_F(HostDosTest, ExistingNamesAreFoundWhateverTheCaseNewOnesKeepTheirs) {
  fs::create_directory(At("kv"));
  int16_t h = dos_.Create(P(DosForm(dir_) + "\\KV\\KV.EXE"));
  ASSERT_GE(h, 0);
  dos_.Close(h);
  EXPECT_TRUE(fs::is_regular_file(At("kv/KV.EXE")));
  // A second folder spelled as asked would also let Create succeed, so its absence shows that the
  // existing `kv` was entered.
  EXPECT_FALSE(fs::exists(At("KV")));

  // The same rule for folders: `KV` is matched to `kv`, while `NEW` matches nothing and is made as
  // typed.
  EXPECT_EQ(dos_.MakeDir(P("KV\\NEW")), kErrNone);
  EXPECT_TRUE(fs::is_directory(At("kv/NEW")));
}

TEST_F(HostDosTest, ExactSpellingWinsElseTheFirstInByteOrder) {
  // With no exact match the lower byte wins: `K` is 4Bh and `k` is 6Bh, so KV.TXT finds Kv.txt
  // before kv.txt. Once KV.TXT itself exists, it is taken.
  struct Case {
    std::vector<std::string> files;
    const char* asked;
    const char* found;
  } cases[] = {
      {{"kv.txt", "Kv.txt"}, "KV.TXT", "Kv.txt"},
      {{"kv.txt", "Kv.txt", "KV.TXT"}, "KV.TXT", "KV.TXT"},
      {{"kv.txt", "Kv.txt"}, "kv.txt", "kv.txt"},
      {{"kv.txt"}, "kV.tXt", "kv.txt"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A folder for each case keeps the spellings of earlier cases out of the choice.
    std::string sub = "case" + std::to_string(n++);
    fs::create_directory(At(sub));
    // The file holds its own name, so the bytes read later tell which of the spellings Open chose.
    for (const std::string& f : c.files) WriteFile(At(sub + "/" + f), f);
    FoundFile found;
    ASSERT_EQ(dos_.FindFirst(P(sub + "\\" + c.asked), kAttrArchive, &found), kErrNone) << c.asked;
    EXPECT_EQ(S(found.name), c.found);
    // Open must settle on the same file as FindFirst, or a program would find one file and read
    // another.
    int16_t h = dos_.Open(P(sub + "\\" + c.asked), kOpenRead);
    uint8_t bytes[16];
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), dos_.Read(h, 16, bytes)), c.found);
    dos_.Close(h);
  }
}

TEST_F(HostDosTest, NamesAreCodePage437OnDosAndUtf8OnTheHost) {
  fs::create_directory(At("grüße"));
  // 81h is ü, E1h ß, 94h ö, FFh the no-break space.
  int16_t h = dos_.Create(P("GR\x81\xE1" "E\\F\x94\xFF"));
  ASSERT_GE(h, 0);
  dos_.Close(h);
  // GRüßE and grüße differ in ASCII letters alone, so the existing folder is found; the new name
  // is stored in UTF-8.
  EXPECT_TRUE(fs::is_regular_file(At("grüße/Fö\u00A0")));

  FoundFile found;
  // The literals are split after \xE1 because a hex escape swallows all hex digits that follow,
  // and `e` is one.
  ASSERT_EQ(dos_.FindFirst(P("gr\x81\xE1" "e\\f\x94\xFF"), kAttrArchive, &found), kErrNone);
  // The search returns the host's spelling, a capital F though `f` was asked for, turned back into
  // code page 437.
  EXPECT_EQ(S(found.name), "F\x94\xFF");

  ASSERT_EQ(dos_.ChangeDir(P("GR\x81\xE1" "E")), kErrNone);
  // The path comes back in upper case though the folder is `grüße`; 81h and E1h stay, as
  // upper-casing leaves ü and ß alone.
  EXPECT_EQ(S(dos_.CurrentDir()), DosForm(dir_) + "\\GR\x81\xE1" "E");
}

TEST_F(HostDosTest, RelativePathsDotsAndTheCurrentDirectory) {
  EXPECT_EQ(S(dos_.CurrentDir()), DosForm(dir_));
  fs::create_directory(At("sub"));
  ASSERT_EQ(dos_.ChangeDir(P("SUB")), kErrNone);
  EXPECT_EQ(fs::current_path(), At("sub"));

  // All four forms lead from `sub` to its parent: plain, relative to the drive, through `.` and
  // back over SUB, and with a forward slash.
  for (const char* name : {"..\\UP.TXT", "C:..\\UP2.TXT", ".\\..\\SUB\\..\\UP3.TXT", "../UP4.TXT"}) {
    int16_t h = dos_.Create(P(name));
    ASSERT_GE(h, 0) << name;
    dos_.Close(h);
  }
  for (const char* name : {"UP.TXT", "UP2.TXT", "UP3.TXT", "UP4.TXT"}) EXPECT_TRUE(fs::exists(At(name))) << name;

  // A bare drive names the directory already current on it, so the call succeeds without moving;
  // an empty path names nothing and fails.
  EXPECT_EQ(dos_.ChangeDir(P("C:")), kErrNone);
  EXPECT_EQ(fs::current_path(), At("sub"));
  EXPECT_EQ(dos_.ChangeDir(P("")), kErrPathNotFound);
  EXPECT_EQ(dos_.ChangeDir(P("MISSING")), kErrPathNotFound);
  // Up to `dir_`, into `sub`, stay, and up again: the walk ends in `dir_`.
  EXPECT_EQ(dos_.ChangeDir(P("..\\SUB\\.\\..")), kErrNone);
  EXPECT_EQ(fs::current_path(), dir_);

  ASSERT_EQ(dos_.ChangeDir(P("C:\\")), kErrNone);
  EXPECT_EQ(fs::current_path(), "/");
  EXPECT_EQ(S(dos_.CurrentDir()), "C:\\");
  // The parent of the root is the root itself, so extra `..` parts do no harm.
  EXPECT_EQ(dos_.ChangeDir(P("\\..\\..")), kErrNone);
  EXPECT_EQ(fs::current_path(), "/");
}

TEST_F(HostDosTest, ReadOnlyHoldsEvenForRoot) {
  WriteFile(At("ro.txt"), "keep");
  // Mode 0444 has no write bit, which is what DOS sees as the read-only attribute.
  chmod(At("ro.txt").c_str(), 0444);
  WriteFile(At("rw.txt"), "free");

  // The host would not refuse all of this by itself: root may write in spite of the mode, and
  // deleting or renaming depends on the rights of the folder, not of the file. The refusals
  // therefore have to come from HostDos looking at the mode.
  EXPECT_EQ(dos_.Create(P("RO.TXT")), -kErrAccessDenied);
  EXPECT_EQ(dos_.Delete(P("RO.TXT")), kErrAccessDenied);
  EXPECT_EQ(dos_.Rename(P("RO.TXT"), P("MOVED.TXT")), kErrAccessDenied);
  // A new file is never renamed over a read-only one, as DOS refuses it.
  EXPECT_EQ(dos_.Replace(P("RW.TXT"), P("RO.TXT")), kErrAccessDenied);
  // A refused call must leave both names and both contents as they were.
  EXPECT_EQ(ReadFile(At("rw.txt")), "free");
  EXPECT_EQ(ReadFile(At("ro.txt")), "keep");
  EXPECT_FALSE(fs::exists(At("MOVED.TXT")));

  int16_t h = dos_.Open(P("RO.TXT"), kOpenRead);
  EXPECT_GE(h, 0);
  dos_.Close(h);

  FoundFile found;
  ASSERT_EQ(dos_.FindFirst(P("RO.TXT"), kAttrArchive, &found), kErrNone);
  EXPECT_TRUE(found.attr & kAttrReadOnly);
  ASSERT_EQ(dos_.FindFirst(P("RW.TXT"), kAttrArchive, &found), kErrNone);
  EXPECT_FALSE(found.attr & kAttrReadOnly);
}

TEST_F(HostDosTest, FailuresGiveDosCodes) {
  WriteFile(At("a.txt"), "a");
  WriteFile(At("b.txt"), "b");
  fs::create_directory(At("dir"));

  // Open and Create return a handle or the negated error code, so the sign tells them apart; the
  // other calls here return the code itself.
  EXPECT_EQ(dos_.Open(P("MISSING.TXT"), kOpenRead), -kErrFileNotFound);
  // A missing last part is "file not found", a missing folder before it "path not found".
  EXPECT_EQ(dos_.Open(P("NODIR\\A.TXT"), kOpenRead), -kErrPathNotFound);
  EXPECT_EQ(dos_.Open(P("DIR"), kOpenRead), -kErrAccessDenied);
  EXPECT_EQ(dos_.Create(P("NODIR\\A.TXT")), -kErrPathNotFound);
  EXPECT_EQ(dos_.Create(P("DIR")), -kErrAccessDenied);
  EXPECT_EQ(dos_.Delete(P("MISSING.TXT")), kErrFileNotFound);
  EXPECT_EQ(dos_.Delete(P("DIR")), kErrAccessDenied);
  // Renaming onto an existing name is refused, where the host's own rename would silently replace
  // b.txt; its contents are checked below.
  EXPECT_EQ(dos_.Rename(P("A.TXT"), P("B.TXT")), kErrAccessDenied);
  EXPECT_EQ(dos_.Rename(P("MISSING.TXT"), P("C.TXT")), kErrFileNotFound);
  EXPECT_EQ(dos_.Rename(P("A.TXT"), P("NODIR\\C.TXT")), kErrPathNotFound);
  EXPECT_EQ(dos_.MakeDir(P("DIR")), kErrAccessDenied);
  EXPECT_EQ(dos_.MakeDir(P("NODIR\\SUB")), kErrPathNotFound);
  EXPECT_EQ(ReadFile(At("b.txt")), "b");

  // C is the one drive there is. Other letters fail in either case, with or without a backslash
  // after the colon, and also as the target of a rename.
  EXPECT_EQ(dos_.Open(P("D:\\A.TXT"), kOpenRead), -kErrInvalidDrive);
  EXPECT_EQ(dos_.Create(P("a:A.TXT")), -kErrInvalidDrive);
  EXPECT_EQ(dos_.MakeDir(P("B:\\KV")), kErrInvalidDrive);
  EXPECT_EQ(dos_.ChangeDir(P("D:")), kErrInvalidDrive);
  EXPECT_EQ(dos_.Delete(P("D:A.TXT")), kErrInvalidDrive);
  EXPECT_EQ(dos_.Rename(P("A.TXT"), P("D:\\C.TXT")), kErrInvalidDrive);
  // DOS numbers drives from 0 for A, so 2 is C and 3 is D.
  EXPECT_EQ(dos_.SelectDrive(0), kErrInvalidDrive);
  EXPECT_EQ(dos_.SelectDrive(3), kErrInvalidDrive);
  EXPECT_EQ(dos_.SelectDrive(2), kErrNone);

  // A rename may also move a file to another folder: a.txt goes into `dir`, and the new name keeps
  // the case it was given.
  EXPECT_EQ(dos_.Rename(P("a.txt"), P("DIR\\C.TXT")), kErrNone);
  EXPECT_EQ(ReadFile(At("dir/C.TXT")), "a");
}

TEST_F(HostDosTest, HandlesReadWriteSeekAndCreateTruncates) {
  WriteFile(At("data.bin"), "old contents");
  int16_t h = dos_.Create(P("DATA.BIN"));
  ASSERT_GE(h, 0);
  // Create on an existing name empties that file under its old spelling; no DATA.BIN appears
  // beside it.
  EXPECT_EQ(fs::file_size(At("data.bin")), 0u);
  EXPECT_EQ(dos_.Write(h, 6, reinterpret_cast<const uint8_t*>("abcdef")), 6);
  // Writing left the position at 6. From 2 on, 4 of the 6 bytes remain, so a read of 8 gives 4,
  // and the next one, at the end, gives 0.
  dos_.Seek(h, 2);
  uint8_t bytes[8];
  EXPECT_EQ(dos_.Read(h, 8, bytes), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 4), "cdef");
  EXPECT_EQ(dos_.Read(h, 8, bytes), 0);
  dos_.Close(h);
  // Read and Write report a count, so a negative handle, such as a failed Open returns, gives 0
  // and not an error code.
  EXPECT_EQ(dos_.Read(-2, 8, bytes), 0);
  EXPECT_EQ(dos_.Write(-2, 1, bytes), 0);
}

// Reads that leave their bytes in the host's read-ahead, mixed with plain
// reads, seeks, a second file and a close: each hands out the file's bytes
// from where its reading stands, as plain reads alone would.
TEST_F(HostDosTest, ViewedReadsGiveTheBytesThatPlainReadsWould) {
  const int kSize = 300001;  // over two windows, and no multiple of a block
  std::string bytes[2];
  for (int f = 0; f < 2; ++f) {
    // The bytes betray a wrong offset or file. i * 7 alone would repeat every 256 bytes; i / 251
    // shifts it, so offset 0 of the first file holds 0 and offset 256 holds 1. The term with f
    // sets the two files apart.
    for (int i = 0; i < kSize; ++i) bytes[f] += static_cast<char>((i * 7 + i / 251 + f * 101) & 0xFF);
    WriteFile(At(f ? "B.BIN" : "A.BIN"), bytes[f]);
  }
  int16_t handles[2] = {dos_.Open(P("A.BIN"), kOpenRead), dos_.Open(P("B.BIN"), kOpenRead)};
  ASSERT_GE(handles[0], 0);
  ASSERT_GE(handles[1], 0);
  enum Op { kView, kRead, kSeek };
  struct Step {
    Op op;
    int file;
    int32_t arg;  // a byte count, or the position of a seek
  } steps[] = {
      {kSeek, 0, 1000},   {kView, 0, 16384},  {kView, 0, 16384}, {kRead, 0, 100},
      {kView, 0, 16384},  {kView, 1, 16384},  {kView, 0, 65535}, {kView, 0, 65535},
      {kSeek, 0, 5},      {kView, 0, 16384},  {kView, 1, 3},     {kSeek, 0, 290000},
      {kView, 0, 16384},  {kView, 0, 16384},  {kRead, 0, 10},    {kSeek, 1, 131070},
      {kView, 1, 16384},  {kView, 1, 16384},  {kRead, 1, 16384}, {kView, 1, 65535},
  };
  // The position each file should have reached, kept by the test itself and moved by what was
  // really read.
  int32_t at[2] = {0, 0};
  for (const Step& s : steps) {
    int16_t h = handles[s.file];
    if (s.op == kSeek) {
      dos_.Seek(h, s.arg);
      at[s.file] = s.arg;
      continue;
    }
    uint8_t buffer[65535];
    // A plain Read fills `buffer` and leaves `got` pointing there; ReadView sets `got` to where
    // the bytes lie, which may be elsewhere.
    const uint8_t* got = buffer;
    uint16_t count = static_cast<uint16_t>(s.arg);
    uint16_t n = s.op == kView ? dos_.ReadView(h, count, buffer, &got) : dos_.Read(h, count, buffer);
    // Reads stop at the end of the file: after the seek to 290000 a view of 16384 gives 10001
    // bytes, and the next view and read give 0.
    int32_t expected = std::min<int32_t>(count, kSize - at[s.file]);
    ASSERT_EQ(n, expected) << "file " << s.file << " at " << at[s.file];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), n), bytes[s.file].substr(at[s.file], n))
        << "file " << s.file << " at " << at[s.file];
    at[s.file] += n;
  }
  // A new file under the number of the closed one that the window held is
  // read afresh.
  dos_.Close(handles[1]);
  WriteFile(At("C.BIN"), "the next file");
  int16_t next = dos_.Open(P("C.BIN"), kOpenRead);
  // The host hands out the lowest free descriptor, so the new file gets the number just closed.
  // Without that the stale window would not be put to the test.
  ASSERT_EQ(next, handles[1]);
  uint8_t buffer[16384];
  const uint8_t* got = nullptr;
  ASSERT_EQ(dos_.ReadView(next, 16384, buffer, &got), 13);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(got), 13), "the next file");
  dos_.Close(next);
  dos_.Close(handles[0]);
  EXPECT_EQ(dos_.ReadView(-2, 16, buffer, &got), 0);
}

// Reserved room is blocks behind the end, never length: a file cut short
// shows only what was written, and its Close gives the rest back.
TEST_F(HostDosTest, ReservedRoomNeverShowsAsLengthAndWhatIsNotWrittenIsGivenBack) {
  // 1 MiB, which the full case fills with 64 writes of 16384 bytes.
  const int32_t kRoom = 1 << 20;
  static const uint8_t kBlock[16384] = {};
  struct Case {
    int32_t written;
    bool room_kept;  // all of it was used
  } cases[] = {{100, false}, {0, false}, {kRoom, true}};
  for (const Case& c : cases) {
    // The cases share one name; Create empties what the case before left, so each starts at length
    // 0.
    int16_t h = dos_.Create(P("ROOM.BIN"));
    ASSERT_GE(h, 0);
    if (dos_.Reserve(h, kRoom) != kErrNone) {
      dos_.Close(h);
      GTEST_SKIP() << "this file system sets no room aside";
    }
    struct stat st;
    ASSERT_EQ(stat(At("ROOM.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
    // st_blocks counts units of 512 bytes, whatever the block size of the file system.
    EXPECT_GE(st.st_blocks * 512, kRoom);
    // 100 takes a single short write, 0 takes none, so there Close has the whole room to give
    // back.
    for (int32_t done = 0; done < c.written; done += 16384) {
      uint16_t count = static_cast<uint16_t>(std::min<int32_t>(16384, c.written - done));
      ASSERT_EQ(dos_.Write(h, count, kBlock), count);
    }
    dos_.Close(h);
    ASSERT_EQ(stat(At("ROOM.BIN").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, c.written);
    // Room that was filled must stay: giving back may cut only what lies behind the written end.
    EXPECT_EQ(st.st_blocks * 512 >= kRoom, c.room_kept) << c.written;
  }
  EXPECT_EQ(dos_.Reserve(-1, kRoom), kErrInvalidHandle);
}

TEST_F(HostDosTest, DateAndTimeAreLocalTime) {
  const char* saved = getenv("TZ");
  // Copied before setenv, which may invalidate the text that getenv pointed to.
  std::string saved_tz = saved ? saved : "";
  // One hour ahead of UTC in winter and two in summer, with fixed rules, so the result does not
  // depend on the zone of the machine.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  LoadLocalZone();  // what the program does at its start

  int16_t h = dos_.Create(P("STAMPED"));
  ASSERT_GE(h, 0);
  // The date packs the year since 1980, month and day in 7, 4 and 5 bits: 0x18BD is 12, 5, 29, or
  // 29 May 1992. The time packs hour, minute and half seconds in 5, 6 and 5 bits: 0x8800 is
  // 17:00:00.
  EXPECT_EQ(dos_.SetDateTime(h, 0x18BD, 0x8800), kErrNone);
  dos_.Close(h);
  struct stat st;
  ASSERT_EQ(stat(At("STAMPED").c_str(), &st), 0);
  struct tm utc = {};
  utc.tm_year = 92, utc.tm_mon = 4, utc.tm_mday = 29, utc.tm_hour = 15;  // 17:00 summer time
  // Compared in UTC first, so that a mistake in the zone cannot cancel itself out when the time is
  // turned back to local time.
  EXPECT_EQ(st.st_mtime, timegm(&utc));
  struct tm local;
  localtime_r(&st.st_mtime, &local);
  EXPECT_EQ(local.tm_year, 92);
  EXPECT_EQ(local.tm_mon, 4);
  EXPECT_EQ(local.tm_mday, 29);
  EXPECT_EQ(local.tm_hour, 17);
  EXPECT_EQ(local.tm_min, 0);
  EXPECT_EQ(local.tm_sec, 0);
  EXPECT_EQ(dos_.SetDateTime(-1, 0x18BD, 0x8800), kErrInvalidHandle);

  // An unset TZ is removed again and not left empty, since an empty TZ means UTC. The zone is then
  // reloaded for the tests that follow.
  if (saved) setenv("TZ", saved_tz.c_str(), 1); else unsetenv("TZ");
  tzset();
  LoadLocalZone();
}

// DOS programs take the figure as a signed 32-bit number. One byte above 2147483647 would turn
// negative, and 1 << 42, cut to its low 32 bits, would read as 0.
TEST(HostDos, FreeSpaceIsCappedAtTheLargestDosFigure) {
  EXPECT_EQ(CapFreeBytes(0), 0);
  EXPECT_EQ(CapFreeBytes(100000), 100000);
  EXPECT_EQ(CapFreeBytes(2147483647), 2147483647);
  EXPECT_EQ(CapFreeBytes(2147483648ull), 2147483647);
  EXPECT_EQ(CapFreeBytes(uint64_t{1} << 42), 2147483647);
}

TEST_F(HostDosTest, SearchFindsRegularFilesOnly) {
  fs::create_directory(At("sub"));
  mkfifo(At("pipe").c_str(), 0644);
  WriteFile(At("file.txt"), "12345");
  FoundFile found;
  // Even a search that asks for directories, hidden and system files must not return the folder or
  // the pipe.
  for (uint8_t attr : {uint8_t{kAttrArchive}, uint8_t{kAttrDirectory | kAttrHidden | kAttrSystem}}) {
    EXPECT_NE(dos_.FindFirst(P("SUB"), attr, &found), kErrNone);
    EXPECT_NE(dos_.FindFirst(P("PIPE"), attr, &found), kErrNone);
    EXPECT_NE(dos_.FindFirst(P("MISSING"), attr, &found), kErrNone);
  }
  ASSERT_EQ(dos_.FindFirst(P("FILE.TXT"), kAttrArchive, &found), kErrNone);
  EXPECT_EQ(S(found.name), "file.txt");
  EXPECT_EQ(found.size, 5);

  // A sparse file bigger than DOS can count.
  ASSERT_EQ(truncate(At("file.txt").c_str(), 3000000000LL), 0);
  ASSERT_EQ(dos_.FindFirst(P("FILE.TXT"), kAttrArchive, &found), kErrNone);
  // Taken as a signed 32-bit number, 3000000000 would read as -1294967296; the size stops at the
  // largest value instead.
  EXPECT_EQ(found.size, 2147483647);
}

TEST_F(HostDosTest, OwnProgramIsFoundByItsDosPath) {
  FoundFile found;
  PStr own = dos_.ProgramPath();
  ASSERT_EQ(dos_.FindFirst(own, kAttrArchive, &found), kErrNone) << S(own);
  // The link names the running program as the host spells it, and the search must give back that
  // spelling.
  EXPECT_EQ(S(found.name), fs::read_symlink("/proc/self/exe").filename().string());
}

TEST(HostDos, ParamCountCountsWordsOfTheJoinedArguments) {
  struct Case {
    std::vector<const char*> args;
    int count;
  } cases[] = {
      {{}, 0},          {{" "}, 0},        {{"\t", "  "}, 0},     {{"x"}, 1},
      {{"a b"}, 2},     {{" a\tb "}, 2},   {{"a", "b c"}, 3},     {{"", "a"}, 1},
  };
  // Argument borders do not count, words do: " a\tb " is one argument with two words, while an
  // empty argument adds none. The program name in argv[0] is left out.
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("KV-1070Z.EXE")};
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    HostDos dos(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(dos.ParamCount(), c.count) << c.args.size();
  }
}

TEST(HostDos, EnvironmentAbsentIsEmpty) {
  HostDos dos(0, nullptr);
  // Set after `dos` was built, so Get has to read the environment when it is called.
  setenv("KV_HOSTDOS_TEST", "C:\\DOS\\COMMAND.COM", 1);
  EXPECT_EQ(S(dos.Get("KV_HOSTDOS_TEST")), "C:\\DOS\\COMMAND.COM");
  setenv("KV_HOSTDOS_TEST", "ß1070", 1);
  // The value arrives in code page 437, ß as E1h. The literal is split because the 1 that follows
  // would count as a hex digit.
  EXPECT_EQ(S(dos.Get("KV_HOSTDOS_TEST")), "\xE1" "1070");
  unsetenv("KV_HOSTDOS_TEST");
  EXPECT_EQ(dos.Get("KV_HOSTDOS_TEST").len, 0);
}

// A display that shows nothing: it counts how often it is suspended and resumed, and its Restore
// leaves a mark on stderr that a test of Exit can look for.
class CountingDisplay : public Display {
 public:
  uint16_t EquipmentWord() override { return 0; }
  void SetCursorShape(uint8_t, uint8_t) override {}
  void LineText(const char*, int) override {}
  void Update(const ScreenState&) override {}
  void Beep() override {}
  uint8_t AdapterType() override { return 1; }
  void SetBorder(uint8_t) override {}
  void Suspend() override { ++suspends; }
  void Resume() override { ++resumes; }
  void Restore() override { fputs("terminal restored", stderr); }
  int suspends = 0, resumes = 0;
};

// Puts a display and the host DOS into `os` for one test.
class ScopedOs {
 public:
  // The whole of `os` is copied before the installation changes it, so the destructor can undo
  // both steps at once.
  ScopedOs(HostDos* dos, Display* display) : saved_(os) {
    InstallHostDos(dos);
    os.display = display;
  }
  ~ScopedOs() { os = saved_; }

 private:
  Platform saved_;
};

TEST_F(HostDosTest, ChildGetsItsTailAsArgumentsWithoutAShell) {
  CountingDisplay display;
  // Declared after `display` and so destroyed before it: `os` does not keep a pointer to a display
  // that is gone.
  ScopedOs scoped(&dos_, &display);
  // The tail is split at blanks and tabs into six arguments, and touch makes a file of each. A
  // shell would have run `id`, ended the command at `;` and sent output to NUL.
  EXPECT_EQ(dos_.Execute(P("/usr/bin/touch"), P(" a;b  $(echo x)\t; `id` >NUL ")), kErrNone);
  EXPECT_EQ(display.suspends, 1);
  EXPECT_EQ(display.resumes, 1);
  std::vector<std::string> made;
  for (const auto& e : fs::directory_iterator(dir_)) made.push_back(e.path().filename().string());
  std::sort(made.begin(), made.end());
  // In byte order, as std::sort leaves them.
  EXPECT_EQ(made, (std::vector<std::string>{"$(echo", ";", ">NUL", "`id`", "a;b", "x)"}));
}

TEST_F(HostDosTest, ChildIsFoundByItsDosPathAndGetsTheEnvironment) {
  CountingDisplay display;
  ScopedOs scoped(&dos_, &display);
  fs::create_directory(At("work"));
  ASSERT_EQ(dos_.ChangeDir(P("WORK")), kErrNone);
  // The path is matched to /usr/bin/touch whatever the case, while the argument keeps its
  // capitals. The child works in the directory set by ChangeDir.
  EXPECT_EQ(dos_.Execute(P("C:\\USR\\BIN\\TOUCH"), P("DOSFORM")), kErrNone);
  EXPECT_TRUE(fs::exists(At("work/DOSFORM")));

  setenv("KV_HOSTDOS_CHILD", "FROMENV", 1);
  // The tail is cut at blanks, yet -c wants its command as one argument, so ${IFS} stands for the
  // blank until the shell expands it. The file's name shows that the variable reached the child.
  EXPECT_EQ(dos_.Execute(P("/bin/sh"), P("-c touch${IFS}$KV_HOSTDOS_CHILD")), kErrNone);
  unsetenv("KV_HOSTDOS_CHILD");
  EXPECT_TRUE(fs::exists(At("work/FROMENV")));
}

// Whatever the installer ignores, catches, blocks or holds open, a child
// starts as from a shell: every signal at its default action, none blocked,
// and no descriptor but the standard ones (and the one its program was
// started by).
TEST_F(HostDosTest, ChildStartsWithTheDefaultsAShellGives) {
  const int signals[] = {SIGTTIN, SIGTTOU, SIGXFSZ, SIGUSR1, SIGPIPE};
  struct sigaction ignore = {}, saved[5];
  ignore.sa_handler = SIG_IGN;
  // Ignored and blocked signals stay so across exec, unlike caught ones, so the child has to be
  // given the defaults explicitly.
  for (int i = 0; i < 5; ++i) sigaction(signals[i], &ignore, &saved[i]);
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  sigprocmask(SIG_BLOCK, &block, &old_mask);
  int leaked = dup2(open("/dev/null", O_RDONLY), 50);  // without O_CLOEXEC, as a parent may leave one
  // With exec, cat takes the place of the shell and reports on the very process that was started.
  EXPECT_EQ(dos_.Execute(P("/bin/sh"), P("-c exec${IFS}cat${IFS}/proc/self/status>status")), kErrNone);
  EXPECT_EQ(dos_.Execute(P("/bin/sh"), P("-c exec${IFS}ls${IFS}/proc/self/fd>fds")), kErrNone);
  close(leaked);
  sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  for (int i = 0; i < 5; ++i) sigaction(signals[i], &saved[i], nullptr);
  std::string status = ReadFile(At("status"));
  // The masks are hexadecimal with one bit per signal; all zeros means that none is ignored or,
  // below, blocked.
  EXPECT_NE(status.find("SigIgn:\t0000000000000000\n"), std::string::npos) << status;
  EXPECT_NE(status.find("SigBlk:\t0000000000000000\n"), std::string::npos) << status;
  // 0, 1, 2, the listing's own and the program's.
  std::istringstream listed(ReadFile(At("fds")));
  std::vector<std::string> fds{std::istream_iterator<std::string>(listed), {}};
  EXPECT_LE(fds.size(), 5u) << ReadFile(At("fds"));
  // Descriptor 50 would have survived exec by itself, so its absence shows that it was closed for
  // the child.
  EXPECT_EQ(std::count(fds.begin(), fds.end(), "50"), 0) << ReadFile(At("fds"));
}

// Files and folders the installer holds never reach a child: each is
// opened close-on-exec.
TEST_F(HostDosTest, EveryHandleAndHeldFolderIsClosedOnExec) {
  fs::create_directory(At("sub"));
  WriteFile(At("sub/in"), "x");
  ASSERT_EQ(dos_.ChangeDir(P("SUB")), kErrNone);
  dos_.CurrentDir();
  int16_t made = dos_.Create(P("OUT"));
  int16_t read = dos_.Open(P("IN"), kOpenRead);
  int16_t own = dos_.Open(dos_.ProgramPath(), kOpenRead);
  ASSERT_GE(made, 0);
  ASSERT_GE(read, 0);
  ASSERT_GE(own, 0);
  int checked = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    int fd = atoi(entry.path().filename().c_str());
    std::error_code e;
    // An entry that cannot be read gives an empty target through the error code, without an
    // exception, and is skipped below.
    std::string target = fs::read_symlink(entry.path(), e).string();
    // The prefix test also drops the descriptor of this listing, which points into /proc.
    if (fd <= 2 || target.rfind(dir_, 0) != 0) continue;  // the test's own
    ++checked;
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC) << fd << " " << target;
  }
  // Guards against a loop that matched nothing and so proved nothing.
  EXPECT_GE(checked, 4);  // the held folders, the created and the opened file
  // The program need not lie under `dir_`, so the loop may have passed over it.
  EXPECT_TRUE(fcntl(own, F_GETFD) & FD_CLOEXEC);
  dos_.Close(made);
  dos_.Close(read);
  dos_.Close(own);
}

// The processor time of this thread in milliseconds.
long ThreadCpuMs() {
  timespec t;
  // This clock counts the calling thread alone: neither sleeping nor the work of the other thread
  // adds to it.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// A descriptor that is not ready (O_NONBLOCK, EAGAIN) is waited for, not
// asked again and again: the whole transfer costs next to no processor time
// while the other end keeps it waiting for 300 ms.
TEST(HostDos, WholeTransfersWaitForADescriptorThatIsNotReady) {
  for (bool writing : {true, false}) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
    // 1 MiB is more than a pipe holds by default, so the writer gets stuck until the other end
    // reads. A reader waits on an empty pipe from the start, so 4096 bytes do.
    std::vector<uint8_t> bytes(writing ? 1 << 20 : 4096, 'x');
    std::thread other([&] {
      usleep(300000);
      std::vector<uint8_t> buffer(bytes.size());
      if (writing) {
        ASSERT_EQ(ReadFully(fds[0], buffer.data(), buffer.size()), static_cast<ssize_t>(buffer.size()));
      } else {
        ASSERT_TRUE(WriteFully(fds[1], buffer.data(), buffer.size()));
      }
    });
    long before = ThreadCpuMs();
    if (writing) {
      EXPECT_TRUE(WriteFully(fds[1], bytes.data(), bytes.size()));
    } else {
      EXPECT_EQ(ReadFully(fds[0], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Asking again and again would burn about the whole 300 ms; sleeping until the descriptor is
    // ready stays far below 60.
    EXPECT_LT(ThreadCpuMs() - before, 60) << (writing ? "WriteFully" : "ReadFully");
    // The other thread uses the descriptors and `bytes`, so it must end before they go.
    other.join();
    close(fds[0]);
    close(fds[1]);
  }
}

// A Ctrl+C typed to the child reaches the installer too; it must survive it
// and afterwards handle the signal as before.
TEST_F(HostDosTest, InterruptDuringTheChildSparesTheInstaller) {
  struct sigaction before, after;
  sigaction(SIGINT, nullptr, &before);
  // $PPID is the process that started the shell, here the test itself. At its default action
  // SIGINT would end the whole test run.
  EXPECT_EQ(dos_.Execute(P("/bin/sh"), P("-c kill${IFS}-INT${IFS}$PPID")), kErrNone);
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(HostDosTest, MissingChildRunsNothing) {
  CountingDisplay display;
  ScopedOs scoped(&dos_, &display);
  // A missing folder and a missing file give different codes, as in Open; an empty name counts as
  // a missing file.
  EXPECT_EQ(dos_.Execute(P("C:\\NO\\SUCH.EXE"), P("/c KV")), kErrPathNotFound);
  EXPECT_EQ(dos_.Execute(P("NOSUCH.EXE"), P("/c KV")), kErrFileNotFound);
  EXPECT_EQ(dos_.Execute(P(""), P("/c KV")), kErrFileNotFound);
  // The program is looked for before the display is touched, so a failed start does not disturb
  // the screen.
  EXPECT_EQ(display.suspends, 0);
}

TEST(HostDos, ExitRestoresTheTerminalFirst) {
  HostDos dos(0, nullptr);
  CountingDisplay display;
  ScopedOs scoped(&dos, &display);
  // Exit ends its process, so gtest runs it in a child and checks the exit code and the mark that
  // Restore wrote to stderr.
  EXPECT_EXIT(dos.Exit(7), ::testing::ExitedWithCode(7), "terminal restored");
}

TEST(HostDos, InstallLeavesBiosDisplayAndKeyboardAlone) {
  Bios* bios = reinterpret_cast<Bios*>(&os);  // a mark, never called
  os.bios = bios;
  HostDos dos(0, nullptr);
  InstallHostDos(&dos);
  // The nine DOS members point to `dos`, each converted to the type of its member, so the
  // addresses may differ. The mark in `bios` must survive, and the last two stay null.
  Platform expected = {&dos, &dos, &dos, &dos, &dos, &dos, &dos, &dos, &dos, bios, nullptr, nullptr};
  EXPECT_EQ(memcmp(&os, &expected, sizeof os), 0);
}

}  // namespace
}  // namespace kv
