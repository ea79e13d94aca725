#include "tools/stamp.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "integrity/check_sums.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string RandomBytes(size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(count, '\0');
  for (char& c : bytes) c = static_cast<char>(gen());
  return bytes;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

typedef std::vector<std::pair<std::string, std::string>> Entries;

// A ZIP archive of the entries, stored as they are or deflated.
void MakeZip(const fs::path& path, const Entries& entries, bool stored) {
  int code = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  ASSERT_NE(nullptr, zip) << code;
  for (const auto& entry : entries) {
    zip_source_t* source = zip_source_buffer(zip, entry.second.data(), entry.second.size(), 0);
    zip_int64_t index = zip_file_add(zip, entry.first.c_str(), source, ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0);
    if (stored) zip_set_file_compression(zip, index, ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(0, zip_close(zip));
}

std::string Hex(long long value, int digits) {
  char text[24];
  snprintf(text, sizeof text, "%0*llX", digits, value);
  return text;
}

class StampTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/kvstamp_test.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    dir_ = name;
  }
  void TearDown() override {
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }

  fs::path Archive() const { return dir_ / "KV-1070Z.ZIP"; }

  void MakeRelease(unsigned seed = 1) {
    MakeZip(Archive(),
            {{"KV.EXE", RandomBytes(40000, seed)},
             {"KVHELP.TXT", std::string(20000, 'k') + "Varrel\r\n"}},
            false);
  }

  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) names.insert(entry.path().filename());
    return names;
  }

  int Run(const std::vector<std::string>& args, std::string* out = nullptr,
          std::string* err = nullptr) {
    std::vector<const char*> argv = {"kvstamp"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out_text, err_text;
    int code = KvstampMain(static_cast<int>(argv.size()), argv.data(), out_text, err_text);
    if (out) *out = out_text.str();
    if (err) *err = err_text.str();
    return code;
  }

  fs::path dir_;
};

TEST_F(StampTest, StampedArchiveEndsInItsRecordAndStaysAValidZip) {
  MakeRelease();
  fs::perms perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(Archive(), perms);
  EXPECT_EQ("", StampArchive(Archive()));
  EXPECT_EQ(perms, fs::status(Archive()).permissions());
  std::string bytes = ReadFile(Archive());
  size_t size = bytes.size();
  EXPECT_EQ(std::string("\x46\x00", 2), bytes.substr(size - 72, 2));  // the comment's length
  std::string record = bytes.substr(size - 70);
  EXPECT_EQ("KVRL:" + Hex(size - 70, 5), record.substr(0, 10));
  EXPECT_EQ(" K'Varrel release 1070 integrity record 1992", record.substr(26));
  for (char c : record.substr(10, 16)) EXPECT_TRUE(isxdigit(c) && !islower(c)) << record;

  EXPECT_TRUE(ArchivePasses(Archive()));
  std::string out;
  EXPECT_EQ(0, Run({"check", Archive()}, &out));
  EXPECT_EQ("pass\n", out);
  EXPECT_EQ(0, std::system(("unzip -tqq '" + Archive().string() + "' >/dev/null 2>&1").c_str()));
  EXPECT_EQ(std::set<std::string>{"KV-1070Z.ZIP"}, Names());
}

TEST_F(StampTest, AnyCoveredByteChangedFails) {
  MakeRelease();
  ASSERT_EQ("", StampArchive(Archive()));
  std::string stamped = ReadFile(Archive());
  size_t size = stamped.size();
  struct Case {
    size_t offset;
    bool passes;
  } cases[] = {{0, false},        {size / 2, false}, {size - 73, false},  // the last covered byte
               {size - 72, true}, {size - 71, true},                      // the length field
               {size - 1, true}};
  for (const Case& c : cases) {
    std::string changed = stamped;
    changed[c.offset] ^= 0x20;
    WriteFile(Archive(), changed);
    EXPECT_EQ(c.passes, ArchivePasses(Archive())) << c.offset;
  }
}

TEST_F(StampTest, StampingAgainReplacesTheRecord) {
  MakeRelease(1);
  ASSERT_EQ("", StampArchive(Archive()));
  std::string first = ReadFile(Archive());
  ASSERT_EQ("", StampArchive(Archive()));
  EXPECT_EQ(first, ReadFile(Archive()));

  // A new entry keeps the old comment, which no longer matches.
  int code = 0;
  zip_t* zip = zip_open(Archive().c_str(), 0, &code);
  ASSERT_NE(nullptr, zip);
  zip_file_add(zip, "NEW.TXT", zip_source_buffer(zip, "new", 3, 0), 0);
  ASSERT_EQ(0, zip_close(zip));
  EXPECT_FALSE(ArchivePasses(Archive()));
  ASSERT_EQ("", StampArchive(Archive()));
  EXPECT_TRUE(ArchivePasses(Archive()));
  std::string bytes = ReadFile(Archive());
  zip = zip_open(Archive().c_str(), ZIP_RDONLY, &code);
  ASSERT_NE(nullptr, zip);
  int length = 0;
  const char* comment = zip_get_archive_comment(zip, &length, ZIP_FL_ENC_RAW);
  EXPECT_EQ(bytes.substr(bytes.size() - 70), std::string(comment, length));
  zip_discard(zip);
}

TEST_F(StampTest, ForeignCommentMakesWayForTheRecord) {
  MakeRelease();
  int code = 0;
  zip_t* zip = zip_open(Archive().c_str(), 0, &code);
  ASSERT_NE(nullptr, zip);
  std::string comment(300, 'c');
  zip_set_archive_comment(zip, comment.data(), static_cast<zip_uint16_t>(comment.size()));
  ASSERT_EQ(0, zip_close(zip));
  ASSERT_EQ("", StampArchive(Archive()));
  EXPECT_TRUE(ArchivePasses(Archive()));
  EXPECT_EQ("KVRL:", ReadFile(Archive()).substr(ReadFile(Archive()).size() - 70, 5));
}

// The five digits of the length field hold at most 1048573 covered bytes.
TEST_F(StampTest, CoveredLengthLimit) {
  std::string small = RandomBytes(1000, 2);
  MakeZip(Archive(), {{"BIG.BIN", small}}, true);
  ASSERT_EQ("", StampArchive(Archive()));
  size_t overhead = ReadFile(Archive()).size() - small.size();

  MakeZip(Archive(), {{"BIG.BIN", RandomBytes(kMaxRecordCovered + 72 - overhead, 3)}}, true);
  ASSERT_EQ("", StampArchive(Archive()));
  std::string bytes = ReadFile(Archive());
  EXPECT_EQ(size_t{kMaxRecordCovered} + 72, bytes.size());
  EXPECT_EQ("FFFFF", bytes.substr(bytes.size() - 65, 5));
  EXPECT_TRUE(ArchivePasses(Archive()));

  MakeZip(Archive(), {{"BIG.BIN", RandomBytes(kMaxRecordCovered + 73 - overhead, 4)}}, true);
  std::string before = ReadFile(Archive());
  std::string err;
  EXPECT_EQ(1, Run({"stamp", Archive()}, nullptr, &err));
  EXPECT_NE(std::string::npos, err.find("too large")) << err;
  EXPECT_EQ(before, ReadFile(Archive()));
  EXPECT_EQ(std::set<std::string>{"KV-1070Z.ZIP"}, Names());
}

// Every refusal is one line on standard error and leaves the file as it was.
TEST_F(StampTest, RefusalsLeaveTheFileAsItWas) {
  struct Case {
    const char* what;
    std::string bytes;  // the file's content; none is made for "missing"
    fs::perms perms;
    const char* reason;
  } cases[] = {
      {"random bytes", RandomBytes(5000, 5), fs::perms::owner_read | fs::perms::owner_write,
       "not a ZIP archive"},
      {"empty file", "", fs::perms::owner_read | fs::perms::owner_write, "not a ZIP archive"},
      {"no files", std::string("PK\x05\x06", 4) + std::string(18, '\0'),
       fs::perms::owner_read | fs::perms::owner_write, "holds no files"},
      {"read-only", "", fs::perms::owner_read | fs::perms::group_read, "read-only"},
      {"missing", "", fs::perms::none, "cannot be read"},
  };
  for (Case& c : cases) {
    fs::remove(Archive());
    if (std::string(c.what) == "read-only") {
      MakeRelease();
      c.bytes = ReadFile(Archive());
    } else if (std::string(c.what) != "missing") {
      WriteFile(Archive(), c.bytes);
    }
    if (std::string(c.what) != "missing") fs::permissions(Archive(), c.perms);
    std::set<std::string> names = Names();
    std::string out, err;
    EXPECT_EQ(1, Run({"stamp", Archive()}, &out, &err)) << c.what;
    EXPECT_EQ("", out) << c.what;
    EXPECT_EQ("kvstamp: " + Archive().string() + ": ",
              err.substr(0, Archive().string().size() + 11))
        << c.what;
    EXPECT_NE(std::string::npos, err.find(c.reason)) << c.what << ": " << err;
    EXPECT_EQ(1, std::count(err.begin(), err.end(), '\n')) << c.what;
    EXPECT_EQ(names, Names()) << c.what;
    if (std::string(c.what) == "missing") continue;
    EXPECT_EQ(c.bytes, ReadFile(Archive())) << c.what;
    EXPECT_EQ(c.perms, fs::status(Archive()).permissions()) << c.what;
  }
}

TEST_F(StampTest, DirectoryIsNoArchive) {
  fs::create_directory(Archive());
  std::string err;
  EXPECT_EQ(1, Run({"stamp", Archive()}, nullptr, &err));
  EXPECT_NE(std::string::npos, err.find("not a regular file")) << err;
  std::string out;
  EXPECT_EQ(1, Run({"check", Archive()}, &out));
  EXPECT_EQ("fail\n", out);
}

TEST_F(StampTest, CheckFailsWhatWasNeverStamped) {
  MakeRelease();
  std::string out;
  EXPECT_EQ(1, Run({"check", Archive()}, &out));
  EXPECT_EQ("fail\n", out);
  EXPECT_EQ(1, Run({"check", (dir_ / "NONE.ZIP").string()}, &out));
  EXPECT_EQ("fail\n", out);
}

TEST_F(StampTest, UsageErrors) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"stamp"}, {"check"}, {"sign", "A.ZIP"}, {"stamp", "A.ZIP", "B.ZIP"}}) {
    std::string out, err;
    EXPECT_EQ(2, Run(args, &out, &err)) << args.size();
    EXPECT_EQ("", out);
    EXPECT_NE(std::string::npos, err.find("usage: kvstamp stamp ARCHIVE")) << err;
  }
}

}  // namespace
}  // namespace kv
