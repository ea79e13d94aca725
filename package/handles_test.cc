/*
 * Runs the handle functions against a VirtualPc, which each test builds before its first call, and
 * checks both the values returned and the bytes left in the file.
 */
#include "package/handles.h"

#include <gtest/gtest.h>

#include <string>

#include "hosts/virtual_pc/virtual_pc.h"

namespace kv {
namespace {

TEST(FileHandles, OpenIsForReadingOnly) {
  VirtualPc pc;
  pc.PutFile("C:\\RO.EXE", "data", kAttrReadOnly | kAttrArchive);
  int16_t handle = OpenHandle(Str("C:\\RO.EXE"));
  ASSERT_GE(handle, 0);  // asking for write access would be refused
  uint8_t bytes[8];
  // The file holds four bytes, so a request for eight comes back short, and the next one starts at
  // the end.
  EXPECT_EQ(4, ReadHandle(handle, 8, bytes));
  EXPECT_EQ(0, ReadHandle(handle, 8, bytes));
  EXPECT_EQ(0, WriteHandle(handle, 4, bytes));
  EXPECT_EQ(-kErrFileNotFound, OpenHandle(Str("C:\\NONE.EXE")));
}

TEST(FileHandles, CreateCutsAnExistingFileAndSeekCountsFromTheStart) {
  VirtualPc pc;
  pc.PutFile("C:\\KV.EXE", "old contents");
  int16_t handle = CreateHandle(Str("C:\\KV.EXE"));
  ASSERT_GE(handle, 0);
  EXPECT_EQ("", pc.FileBytes("C:\\KV.EXE"));
  const uint8_t bytes[] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(4, WriteHandle(handle, 4, bytes));
  SeekHandle(handle, 1);
  // Written from position 1, 'a' and 'b' replace the 'b' and 'c' of "abcd".
  EXPECT_EQ(2, WriteHandle(handle, 2, bytes));
  CloseHandle(handle);
  EXPECT_EQ("aabd", pc.FileBytes("C:\\KV.EXE"));
  EXPECT_EQ(0, pc.open_handles());
}

}  // namespace
}  // namespace kv
