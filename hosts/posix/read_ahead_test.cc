#include "hosts/posix/read_ahead.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kv {
namespace {

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

class ReadAheadTest : public ::testing::Test {
 protected:
  // A file of `bytes`, open for reading.
  int Open(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    int fd = open((dir_ / name).c_str(), O_RDONLY);
    EXPECT_LE(0, fd);
    fds_.push_back(fd);
    return fd;
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
  }

  // The next `count` bytes as Read hands them out.
  std::string Take(int fd, uint16_t count) {
    const uint8_t* bytes = nullptr;
    uint16_t n = reader_.Read(fd, count, &bytes);
    return std::string(reinterpret_cast<const char*>(bytes), n);
  }

  kvtest::TempDir dir_{"read-ahead"};
  std::vector<int> fds_;
  ReadAhead reader_;
};

// Block sizes that do not divide the window leave bytes at its end that
// must come again at the start of the next: none may be lost or doubled.
TEST_F(ReadAheadTest, ReadThroughGivesTheFileWhateverTheBlockSizes) {
  const std::string file = RandomBytes(3 * ReadAhead::kBytes + 4567, 1);
  const uint16_t sizes[] = {16384, 1000, 16383, 1, 65535, 40000, 7};
  for (uint16_t first : sizes) {
    int fd = Open("FILE" + std::to_string(first), file);
    std::string got;
    for (size_t i = 0;; ++i) {
      uint16_t count = i == 0 ? first : sizes[i % 7];
      std::string piece = Take(fd, count);
      if (piece.empty()) break;
      ASSERT_LE(piece.size(), count);
      // Short only at the end of the file.
      if (piece.size() < count) {
        EXPECT_EQ(file.size(), got.size() + piece.size()) << first;
      }
      got += piece;
      ASSERT_LE(got.size(), file.size()) << first;
    }
    EXPECT_TRUE(got == file) << "block sizes from " << first << ": " << got.size() << " of " << file.size();
    EXPECT_EQ("", Take(fd, 16384)) << "the end stays the end";
  }
}

// After Drop the descriptor stands where the reading stood, so that a read,
// a seek or a close from there on sees what a plain reader would.
TEST_F(ReadAheadTest, DropPutsTheOffsetBackWhereTheReadingStands) {
  const std::string file = RandomBytes(ReadAhead::kBytes + 300, 2);
  int fd = Open("FILE", file);
  ASSERT_EQ(file.substr(0, 16384), Take(fd, 16384));
  ASSERT_EQ(file.substr(16384, 100), Take(fd, 100));
  EXPECT_EQ(ReadAhead::kBytes, lseek(fd, 0, SEEK_CUR)) << "ahead while it reads";
  reader_.Drop(fd);
  EXPECT_EQ(16484, lseek(fd, 0, SEEK_CUR));
  char next[10];
  ASSERT_EQ(10, read(fd, next, sizeof next));
  EXPECT_EQ(file.substr(16484, 10), std::string(next, 10));
  // Forgotten: the next Read starts from the descriptor's own offset.
  lseek(fd, 5, SEEK_SET);
  EXPECT_EQ(file.substr(5, 20), Take(fd, 20));
}

// Two files read in turn share the one window: each switch gives the other
// file's bytes back to it.
TEST_F(ReadAheadTest, TwoFilesInTurnEachKeepTheirPlace) {
  const std::string a = RandomBytes(200000, 3), b = RandomBytes(150000, 4);
  int fa = Open("A", a), fb = Open("B", b);
  std::string got_a, got_b;
  for (int turn = 0; turn < 40; ++turn) {
    got_a += Take(fa, 5000);
    got_b += Take(fb, 3001);
  }
  EXPECT_TRUE(got_a == a.substr(0, got_a.size())) << got_a.size();
  EXPECT_TRUE(got_b == b.substr(0, got_b.size())) << got_b.size();
  EXPECT_EQ(200000u, got_a.size());
  EXPECT_EQ(120040u, got_b.size());
}

// A descriptor that cannot be read gives 0; a good one afterwards reads.
TEST_F(ReadAheadTest, AFailedReadGivesNothingAndTheNextFileReads) {
  EXPECT_EQ("", Take(-1, 100));
  int closed = Open("GONE", "bytes");
  close(closed);
  fds_.pop_back();
  EXPECT_EQ("", Take(closed, 100));
  const std::string file = RandomBytes(1000, 5);
  int fd = Open("FILE", file);
  EXPECT_EQ(file, Take(fd, 1000));
}

}  // namespace
}  // namespace kv
