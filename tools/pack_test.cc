/*
 * Drives the building, listing and unpacking of release packages, first through the library calls
 * and then through the kvpack program run by a shell. The Packing fixture gives each test a
 * scratch directory with a stub, the demo payload and an empty output folder. Most tests change
 * one thing there, make a call, and compare both the refusal text and what is left on disk, since
 * a refused call must leave everything as it was. The package size limit is also tried on bare
 * numbers, without the fixture.
 */
#include "tools/pack.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "package/package_format.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_package.h"
#include "tools/demo_payload.h"
#include "tools/test_swapper.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// An existing file is cut to nothing first, so a shorter replacement keeps no tail of the old one.
// The stream is flushed and closed when it goes out of scope, before the caller goes on.
void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file that cannot be opened reads as empty. The refusal tests rely on this to compare an output
// that does not exist before and after a build.
Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives plain names, folders and hidden files included, sorted because a directory is walked in no
// fixed order. With the error code passed in, a folder that does not exist gives an empty list
// instead of an exception.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// What a call refused, or "" when it did the work.
std::string Build(const std::string& stub, const std::string& payload_dir, const std::string& output) {
  std::string err;
  return BuildPackage(stub, payload_dir, output, &err) ? "" : err;
}

std::string List(const std::string& package, std::ostream& out) {
  std::string err;
  return ListPackage(package, out, &err) ? "" : err;
}

std::string Extract(const std::string& package, const std::string& dir) {
  std::string err;
  return ExtractPackage(package, dir, &err) ? "" : err;
}

// A scratch directory with a stub and the demo payload in it.
class Packing : public ::testing::Test {
 protected:
  // The order matters: package_ is made from out_, and Populate needs all the paths set.
  void SetUp() override {
    stub_ = root_ + "/kvinstall";
    payload_ = root_ + "/payload";
    out_ = root_ + "/out";
    package_ = out_ + "/KV-1070Z.EXE";
    Populate();
  }
  // The scratch directory afresh: nothing but the stub, the payload and an
  // empty output directory.
  void Populate() {
    // Names has finished walking the directory before the first removal, so nothing is deleted
    // under a live iterator.
    for (const std::string& name : Names(root_)) fs::remove_all(root_ + "/" + name);
    WriteBytes(stub_, TestStub());
    ASSERT_EQ("", WriteDemoPayload(payload_));
    fs::create_directory(out_);
  }
  // Uses EXPECT and not ASSERT because a fatal assertion can only return from a void function.
  // After a failed build the caller therefore still gets whatever bytes are at package_.
  Bytes BuiltPackage() {
    EXPECT_EQ("", Build(stub_, payload_, package_));
    return ReadBytes(package_);
  }

  // Must stay declared before root_, whose initializer calls scratch_.path(); members are
  // initialized in the order of declaration.
  kvtest::TempDir scratch_{"kvpack"};
  std::string root_ = scratch_.path(), stub_, payload_, out_, package_;
};

// Each line holds the entry number, name, size and offset, and each offset is the one before plus
// its size: 46361 + 9977 = 56338 for entry 2. The last entry closes the sum, 1939462 + 1740 =
// 1941202, which is the total in the first line.
const char kReleaseListing[] =
    "total 1941202\n"
    "1 KV.EXE 9977 46361\n"
    "2 KVUTIL.EXE 42336 56338\n"
    "3 KV01.131 91696 98674\n"
    "4 KV03.131 913361 190370\n"
    "5 KV04.131 43104 1103731\n"
    "6 KV05.131 224334 1146835\n"
    "7 MCFILES.ZIP 36798 1371169\n"
    "8 MCFILES.LST 2471 1407967\n"
    "9 PCFILES.ZIP 531 1410438\n"
    "10 PCFILES.LST 124 1410969\n"
    "11 USA-EAST.COS 28551 1411093\n"
    "12 KV-USA.TXT 11242 1439644\n"
    "13 KV-EUR.TXT 24307 1450886\n"
    "14 KV-AUS.TXT 9723 1475193\n"
    "15 KVNET.150 24869 1484916\n"
    "16 KVHELP.TXT 429677 1509785\n"
    "17 KVHELP.IDX 1740 1939462\n";

TEST_F(Packing, DemoReleaseListsExtractsAndIsStoredScrambled) {
  Bytes package = BuiltPackage();
  std::ostringstream listing;
  ASSERT_EQ("", List(package_, listing));
  EXPECT_EQ(kReleaseListing, listing.str());

  struct stat st;
  ASSERT_EQ(0, stat(package_.c_str(), &st));
  EXPECT_EQ(0755u, st.st_mode & 0777);
  Bytes stub = TestStub();
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), package.begin()));
  // The stub itself is stored unchanged, and the room between its end and kStubEnd is filled with
  // zeros.
  EXPECT_TRUE(std::all_of(package.begin() + stub.size(), package.begin() + kStubEnd, [](uint8_t b) { return b == 0; }));

  ASSERT_EQ("", Extract(package_, root_ + "/back"));
  // Follows the place of each entry in the package: the first payload starts right after the stub
  // and directory, and the others follow without gaps.
  int32_t offset = kStubBytes;
  for (int n = 1; n <= kEntryCount; ++n) {
    std::string plain = DemoPayload(n);
    EXPECT_EQ(plain, AsText(ReadBytes(root_ + "/back/" + PayloadFileName(n)))) << n;
    // Every stored byte differs from its plain byte: no key is zero.
    for (size_t i = 0; i < plain.size(); ++i)
      ASSERT_NE(static_cast<uint8_t>(plain[i]), package[offset + i]) << n << " at " << i;
    offset += static_cast<int32_t>(plain.size());
  }
  EXPECT_EQ(Names(payload_), Names(root_ + "/back"));  // no temporary files behind
}

TEST_F(Packing, DemoPayloadHasTheReleaseSizesAndIsRepeatable) {
  for (int n = 1; n <= kEntryCount; ++n) {
    // Entries count from 1 but the size table from 0, hence n - 1.
    EXPECT_EQ(static_cast<size_t>(kDemoSizes[n - 1]), DemoPayload(n).size()) << n;
    EXPECT_EQ(DemoPayload(n), AsText(ReadBytes(payload_ + "/" + PayloadFileName(n)))) << n;
  }
}

TEST_F(Packing, PayloadNamesMatchWithoutCaseAndAnExactNameWins) {
  fs::rename(payload_ + "/KV.EXE", payload_ + "/kv.exe");
  fs::rename(payload_ + "/KVNET.150", payload_ + "/KvNet.150");
  // A name that differs only in case from a release file lying beside it. The build must neither
  // pick these five bytes for entry 16 nor refuse the folder for holding an extra file.
  WriteBytes(payload_ + "/KVHELP.txt", Bytes(5, 'x'));  // KVHELP.TXT itself is still there
  Bytes package = BuiltPackage();
  ASSERT_EQ("", Extract(package_, root_ + "/back"));
  EXPECT_EQ(DemoPayload(1), AsText(ReadBytes(root_ + "/back/KV.EXE")));
  EXPECT_EQ(DemoPayload(15), AsText(ReadBytes(root_ + "/back/KVNET.150")));
  EXPECT_EQ(DemoPayload(16), AsText(ReadBytes(root_ + "/back/KVHELP.TXT")));
}

TEST_F(Packing, ARealInstallerStubHasNonZeroKeys) {
  const std::string installer = std::string(KV_TOOLS_DIR) + "/kvinstall";
  // The installer is a separate program that may not have been built, so its absence skips the
  // test and does not fail it.
  if (!fs::exists(installer)) GTEST_SKIP() << "no installer built at " << installer;
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitized installer is far larger than any stub";
#endif
  Bytes stub = ReadBytes(installer);
  std::string err;
  EXPECT_TRUE(CheckStub(stub, &err)) << err;
  // EntryKey is given a buffer of full stub and directory length. Everything the installer does
  // not fill stays zero, so a key that fell beyond its end would show up as 0.
  Bytes padded(kStubBytes, 0);
  // The copy is bounded by kStubEnd because a failed CheckStub above does not end the test, and a
  // larger installer would otherwise overrun the buffer.
  std::copy(stub.begin(), stub.begin() + std::min<size_t>(stub.size(), kStubEnd), padded.begin());
  for (int n = 1; n <= kEntryCount; ++n) EXPECT_NE(0, EntryKey(padded.data(), n)) << n;
}

TEST_F(Packing, BuildRefusesBadInputAndLeavesNothingBehind) {
  // Makes a setup step that writes a freshly changed test stub. The change is captured by value
  // because the step runs later, from the table, when the argument is long gone.
  auto stub_with = [this](std::function<void(Bytes*)> change) {
    return [this, change] {
      Bytes stub = TestStub();
      change(&stub);
      WriteBytes(stub_, stub);
    };
  };
  // The numbers sit right at the limits. A stub of 12469 bytes ends at index 12468, one short of
  // the 12470 bytes needed. For the size limit, KV03.131 grows by 37675151 - 1941202 + 1 =
  // 35733950 bytes, which takes the demo package of 1941202 to 37675152.
  struct Case {
    const char* what;
    std::function<void()> setup;
    std::string output;  // empty: the usual package path
    // Looked for anywhere in the refusal, so a case need only give the part that matters to it.
    std::string message;
  } cases[] = {
      {"stub over 46000 bytes", stub_with([](Bytes* s) { s->resize(46001, 1); }), "",
       "stub is 46001 bytes, more than 46000"},
      {"stub short of the last key byte", stub_with([](Bytes* s) { s->resize(12469); }), "",
       "stub is too short to hold the key bytes (12469 bytes, at least 12470 needed)"},
      {"stub with zeros from entry 17's key start on",
       stub_with([](Bytes* s) { std::fill(s->begin() + 12400, s->end(), 0); }), "",
       "stub has no key byte for entry 17"},
      {"stub with zeros where the directory's keys lie",
       stub_with([](Bytes* s) { std::fill(s->begin() + 9000, s->begin() + 9361, 0); }), "",
       "would leave the directory plain"},
      {"stub missing", [this] { fs::remove(stub_); }, "", "cannot read " + stub_},
      {"payload file missing", [this] { fs::remove(payload_ + "/KV-EUR.TXT"); }, "",
       "payload directory " + payload_ + " does not hold the 17 release files: missing KV-EUR.TXT"},
      {"payload files missing and others extra: all named at once",
       [this] {
         // Removed in the opposite order to the expected message, which names missing files by
         // entry number: KV.EXE is entry 1, KV-EUR.TXT entry 13.
         fs::remove(payload_ + "/KV-EUR.TXT");
         fs::remove(payload_ + "/KV.EXE");
         WriteBytes(payload_ + "/README.TXT", Bytes(3, 'r'));
         fs::create_directory(payload_ + "/old");
       },
       "",
       "payload directory " + payload_ +
           " does not hold the 17 release files: missing KV.EXE, KV-EUR.TXT; not release files README.TXT, old"},
      {"a payload folder with one file more", [this] { WriteBytes(payload_ + "/kv.bak", Bytes(1, 'b')); }, "",
       "payload directory " + payload_ + " does not hold the 17 release files: not release files kv.bak"},
      {"payload file unreadable",
       [this] {
         // The name is present, so the folder passes as complete, and the refusal has to come from
         // the kind of thing that bears the name.
         fs::remove(payload_ + "/MCFILES.LST");
         fs::create_directory(payload_ + "/MCFILES.LST");
       },
       "", "cannot read " + payload_ + "/MCFILES.LST: not a regular file"},
      {"payload file a link to a file that another user may not read",
       [this] {
         // The link leads to the very file that was there, with the right size and contents, so
         // being a link is the only ground for refusal.
         fs::rename(payload_ + "/KVHELP.IDX", root_ + "/KVHELP.IDX");
         fs::create_symlink(root_ + "/KVHELP.IDX", payload_ + "/KVHELP.IDX");
       },
       "", "cannot read " + payload_ + "/KVHELP.IDX: a link"},
      {"package one byte over 37675151",
       [this] { fs::resize_file(payload_ + "/KV03.131", 913361 + (37675151 - 1941202) + 1); }, "",
       "the package would be 37675152 bytes, more than 37675151"},
      {"output is the stub", [] {}, "stub", "is the input " + stub_},
      {"output is a payload file under another name",
       [this] { fs::create_hard_link(payload_ + "/KVHELP.IDX", out_ + "/LINK.EXE"); }, "link",
       "is the input " + payload_ + "/KVHELP.IDX"},
      {"output directory missing", [] {}, "missing", "cannot create " + root_ + "/none/KV-1070Z.EXE"},
  };
  for (const Case& c : cases) {
    // The setups delete and replace files, so each case starts from a fresh directory and cannot
    // inherit the damage of the one before.
    Populate();
    c.setup();
    // Turns the word in the table into a path. LINK.EXE is a hard link to a payload file, so
    // comparing path names would not reveal that output and input are the same file.
    std::string output = c.output == "stub" ? stub_
                         : c.output == "link" ? out_ + "/LINK.EXE"
                         : c.output == "missing" ? root_ + "/none/KV-1070Z.EXE"
                                                 : package_;
    // Taken after the setup, so that only what the build itself does counts as a difference. Where
    // the output is the stub or a payload file, this also shows that the input survived.
    Bytes before = ReadBytes(output);
    std::vector<std::string> out_before = Names(out_), root_before = Names(root_);
    std::string failure = Build(stub_, payload_, output);
    EXPECT_NE(std::string::npos, failure.find(c.message)) << c.what << ": " << failure;
    EXPECT_EQ(std::string::npos, failure.find('\n')) << c.what;
    EXPECT_EQ(out_before, Names(out_)) << c.what;
    EXPECT_EQ(root_before, Names(root_)) << c.what;
    EXPECT_EQ(before, ReadBytes(output)) << c.what;
  }
}

TEST(PackSizes, TheLargestPackageStillPasses) {
  std::vector<int64_t> sizes(kEntryCount, 0);
  // One entry takes all the room there is: 37675151 - 46361 = 37628790 bytes, which gives a
  // package of exactly the largest size. The single byte added to entry 17 below then tips it
  // over.
  sizes[3] = kLargestPackage - kStubBytes;
  std::string err;
  EXPECT_TRUE(CheckPayloadSizes(sizes, &err)) << err;
  sizes[16] = 1;
  EXPECT_FALSE(CheckPayloadSizes(sizes, &err));
  EXPECT_EQ("the package would be 37675152 bytes, more than 37675151", err);
  // Sizes that a file system reports but no sum of 64 bits can hold.
  sizes.assign(kEntryCount, INT64_MAX / 4);
  // Seventeen quarters of INT64_MAX would overflow a plain running sum by the fifth at the latest,
  // and a wrapped total could look small enough to pass.
  EXPECT_FALSE(CheckPayloadSizes(sizes, &err));
  EXPECT_NE(std::string::npos, err.find("more than 37675151")) << err;
}

TEST_F(Packing, ListAndExtractRefuseWhatTheInstallerWouldRefuse) {
  Bytes good = BuiltPackage();
  Bytes appended = good;
  appended.push_back(0);
  // One byte less than stub and directory together, so the directory cannot be read whole.
  Bytes cut(good.begin(), good.begin() + kStubBytes - 1);
  // Entry 4 ends at 190370 + 913361 = 1103731, where entry 5 must begin; the changed directory
  // says 1103732. File length and sizes stay right, so only the check of each offset against the
  // end of the entry before can find this.
  Bytes gap = Retouched(good, [](uint8_t* d) { WriteLe32(d + OffsetAt(5), DirectoryOffset(d, 5) + 1); });
  struct Case {
    const char* what;
    Bytes file;
    std::string reason;
  } cases[] = {
      {"one byte appended", appended, "total length differs"},
      {"cut inside the stub", cut, "too short"},
      {"entry 5 one byte late", gap, "inconsistent entry 5"},
  };
  for (const Case& c : cases) {
    WriteBytes(package_, c.file);
    std::ostringstream listing;
    EXPECT_EQ(package_ + ": not a valid package: " + c.reason, List(package_, listing)) << c.what;
    // The whole package is checked before the first line is printed, so a refusal never follows
    // half a listing.
    EXPECT_EQ("", listing.str()) << c.what;
    EXPECT_EQ(package_ + ": not a valid package: " + c.reason, Extract(package_, root_ + "/back"))
        << c.what;
    // Not even the target folder is made for a package that fails the check.
    EXPECT_FALSE(fs::exists(root_ + "/back")) << c.what;
  }
  EXPECT_NE(std::string::npos, List(root_ + "/none", std::cout).find("cannot read"));
}

// The installer takes a package of at most 37675151 bytes: its gauge counts
// them in 32 bits. One byte more is refused as the installer refuses it,
// though the directory describes the file exactly.
TEST_F(Packing, ListAndExtractTakeNoPackageTheInstallerWouldNot) {
  for (int32_t past : {0, 1}) {
    std::vector<int32_t> sizes = NoPayload();
    // Leaves room for one byte in entry 17, so the total is 37675151 when past is 0 and 37675152
    // when it is 1.
    sizes[3] = kLargestPackage - kStubBytes - 1;
    sizes[16] = 1 + past;
    // Assembled in memory because BuildPackage would refuse the larger size, and the reading side
    // could then not be tried on it.
    WriteBytes(package_, AssemblePackage(TestStub(), TestPayloads(sizes)));
    std::ostringstream listing;
    std::string listed = List(package_, listing), extracted = Extract(package_, root_ + "/back");
    if (past) {
      const std::string refusal = package_ + ": not a valid package: more than 37675151 bytes";
      EXPECT_EQ(refusal, listed);
      EXPECT_EQ("", listing.str());
      EXPECT_EQ(refusal, extracted);
      EXPECT_FALSE(fs::exists(root_ + "/back"));
    } else {
      EXPECT_EQ("", listed);
      // A search with rfind from position 0 can match only at the very start, so this compares the
      // beginning of the listing.
      EXPECT_EQ(0u, listing.str().rfind("total 37675151\n", 0)) << listing.str().substr(0, 40);
      EXPECT_EQ("", extracted);
      // Entry 17 is the single last byte of the package, so reading it back shows that the largest
      // size is unpacked to its end.
      EXPECT_EQ(Bytes(1, 7 * 16), ReadBytes(root_ + "/back/KVHELP.IDX"));
    }
    // The round that is refused checks that this folder does not exist, so the one unpacked in the
    // round before must go first.
    fs::remove_all(root_ + "/back");
  }
}

// Another user swaps the folder that the package is being unpacked into
// with a link to a folder elsewhere, over and over. However the swaps fall,
// the seventeen files never split between the two folders: the folder is
// looked up once, and every file is made and placed in it.
TEST_F(Packing, ASwappedFolderNeverSplitsAnExtraction) {
  BuiltPackage();
  const std::string shared = root_ + "/shared", sub = shared + "/sub", link = shared + "/link";
  const std::string elsewhere = root_ + "/elsewhere";
  fs::create_directories(sub);
  fs::create_directory(elsewhere);
  ASSERT_EQ(0, symlink(elsewhere.c_str(), link.c_str()));
  // Both folders found by what they are, whichever name each has now.
  const std::string folders[] = {elsewhere, shared + "/.real"};
  fs::create_directory_symlink(fs::canonical(sub), folders[1]);
  int tries = 0, done = 0, split = 0;
  long swaps = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < deadline && split == 0) {
    Swapper swapper(sub, link);
    bool extracted = Extract(package_, sub).empty();
    swapper.Stop();
    swaps += swapper.swaps();
    ++tries;
    size_t counts[2];
    for (int i = 0; i < 2; ++i) {
      counts[i] = Names(folders[i]).size();
      // Emptied after every try, so that the next count shows the files of one extraction only.
      for (const std::string& name : Names(folders[i])) fs::remove(folders[i] + "/" + name);
    }
    done += extracted;
    // A success must leave 17 files in one folder and none in the other, and a failure none in
    // either. Nine and eight would count as a split although the sum is right.
    if ((counts[0] != 0 && counts[1] != 0) || counts[0] + counts[1] != (extracted ? 17u : 0u)) {
      ++split;
      ADD_FAILURE() << "try " << tries << ": " << counts[0] << " files elsewhere, " << counts[1]
                    << " in the folder named, extracted " << extracted;
    }
  }
  // Without these two checks the test would also pass if every extraction had failed or no swap
  // had ever happened, and it would prove nothing.
  EXPECT_LT(0, done) << "no try got through in " << tries;
  EXPECT_LT(0, swaps);
}

TEST_F(Packing, ExtractNeverOverwritesThePackageItself) {
  BuiltPackage();
  std::string inside = out_ + "/KVUTIL.EXE";
  // The package takes the name of entry 2 in the folder it is unpacked into, so writing that entry
  // would replace the file being read.
  fs::rename(package_, inside);
  Bytes before = ReadBytes(inside);
  EXPECT_EQ("output " + inside + " is the input " + inside, Extract(inside, out_));
  EXPECT_EQ(before, ReadBytes(inside));
  // KV.EXE comes before KVUTIL.EXE, yet it must not appear either: the clash is refused before any
  // entry is put in place.
  EXPECT_EQ(std::vector<std::string>({"KVUTIL.EXE"}), Names(out_));
}

// Nothing is written through a link, into a FIFO or a device, or over a
// folder: the output is refused and left as it is.
TEST_F(Packing, AnOutputThatIsNoRegularFileIsRefused) {
  const std::string elsewhere = root_ + "/elsewhere";
  struct Case {
    const char* what;
    std::function<bool()> make;
  } cases[] = {
      {"a FIFO", [&] { return mkfifo(package_.c_str(), 0600) == 0; }},
      {"a link to a file", [&] { return symlink(elsewhere.c_str(), package_.c_str()) == 0; }},
      {"a link to nowhere", [&] { return symlink((root_ + "/none").c_str(), package_.c_str()) == 0; }},
      {"a folder", [&] { return mkdir(package_.c_str(), 0700) == 0; }},
      {"a device", [&] { return mknod(package_.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
  };
  for (const Case& c : cases) {
    Populate();
    // Written after Populate, which clears the whole scratch directory, this file included.
    WriteBytes(elsewhere, Bytes(3, 'm'));
    // Some of these need rights that an ordinary user lacks, such as making a device node, so such
    // a case is skipped and not failed.
    if (!c.make()) {
      std::printf("skipped %s: cannot be made here\n", c.what);
      continue;
    }
    struct stat before, after;
    // lstat looks at the link itself and not at its target. An output deleted and made again would
    // normally show another inode number, even with the same name and kind.
    ASSERT_EQ(0, lstat(package_.c_str(), &before));
    EXPECT_EQ("cannot create " + package_ + ": not a regular file", Build(stub_, payload_, package_))
        << c.what;
    ASSERT_EQ(0, lstat(package_.c_str(), &after)) << c.what;
    EXPECT_EQ(before.st_ino, after.st_ino) << c.what;
    EXPECT_EQ(before.st_mode, after.st_mode) << c.what;
    EXPECT_EQ(std::vector<std::string>{"KV-1070Z.EXE"}, Names(out_)) << c.what;
    EXPECT_EQ(Bytes(3, 'm'), ReadBytes(elsewhere)) << c.what;
    // For the link to nowhere, opening the output for writing in the usual way would have created
    // its target.
    EXPECT_FALSE(fs::exists(root_ + "/none")) << c.what;
  }
}

// The fourth entry cannot be written: the three before it must not appear,
// and a file that was there keeps its contents.
TEST_F(Packing, ExtractPutsAllInPlaceOrNone) {
  BuiltPackage();
  const std::string back = root_ + "/back", fourth = back + "/KV03.131", elsewhere = root_ + "/elsewhere";
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"a folder named like the fourth entry", [&] { fs::create_directory(fourth); }},
      {"a link named like the fourth entry", [&] { fs::create_symlink(elsewhere, fourth); }},
      {"a FIFO named like the fourth entry", [&] { mkfifo(fourth.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    fs::remove_all(back);
    fs::create_directory(back);
    // An older file under the name of entry 1. It must keep its three bytes although that entry
    // could be written without trouble, because entry 4 cannot.
    WriteBytes(back + "/KV.EXE", Bytes(3, 'o'));
    WriteBytes(elsewhere, Bytes(4, 'm'));
    c.make();
    // Holds the old KV.EXE and the obstacle, so an equal list afterwards also shows that no
    // temporary files remain.
    std::vector<std::string> before = Names(back);
    EXPECT_EQ("cannot create " + fourth + ": not a regular file", Extract(package_, back)) << c.what;
    EXPECT_EQ(before, Names(back)) << c.what;
    EXPECT_EQ(Bytes(3, 'o'), ReadBytes(back + "/KV.EXE")) << c.what;
    EXPECT_EQ(Bytes(4, 'm'), ReadBytes(elsewhere)) << c.what;
  }
}

// A hostile package's names could drive the terminal: every byte outside
// printable ASCII, and the backslash, is shown as an escape.
TEST_F(Packing, ListShowsTheControlBytesOfNamesEscaped) {
  // A name is stored as a length byte followed by its characters. Only these are overwritten, so
  // what remains of a longer old name lies beyond the new length and must not be shown.
  auto named = [](uint8_t* dir, int n, const std::string& name) {
    dir[NameAt(n)] = static_cast<uint8_t>(name.size());
    std::memcpy(dir + NameAt(n) + 1, name.data(), name.size());
  };
  // With every payload empty, all entries share the offset 46361, and the lines expected below
  // differ only in number and name.
  WriteBytes(package_, Retouched(AssemblePackage(TestStub(), TestPayloads(NoPayload())), [&](uint8_t* d) {
               named(d, 1, "\x1b[2J\x07");
               // The length is given because a string made from the bare literal would end at the
               // zero byte.
               named(d, 2, std::string("A\0B", 3));
               named(d, 3, "C:\\KV");
               // The literal is split because a hex escape takes in every hex digit that follows,
               // and would swallow the 1070. The same holds for the 1 in the next name.
               named(d, 4, "\xe1" "1070");
               named(d, 5, "\x7f\x9b" "1m");
             }));
  std::ostringstream listing;
  ASSERT_EQ("", List(package_, listing));
  std::istringstream lines(listing.str());
  std::string line;
  std::vector<std::string> shown;
  while (std::getline(lines, line)) shown.push_back(line);
  // One line for the total and seventeen for the entries, so shown[n] is the line of entry n.
  ASSERT_EQ(18u, shown.size());
  EXPECT_EQ("1 \\x1b[2J\\x07 0 46361", shown[1]);
  EXPECT_EQ("2 A\\x00B 0 46361", shown[2]);
  EXPECT_EQ("3 C:\\x5cKV 0 46361", shown[3]);
  EXPECT_EQ("4 \\xe11070 0 46361", shown[4]);
  EXPECT_EQ("5 \\x7f\\x9b1m 0 46361", shown[5]);
  EXPECT_EQ("6 KV05.131 0 46361", shown[6]);
}

// ---- The binary: exit codes and the one line on stderr.

struct ToolRun {
  // The program's own exit code, or -1 when it did not end by exiting, which no expected code
  // matches.
  int exit_code;
  std::string out, err;
};

// The arguments go into the shell command unquoted, so spaces part them and the paths used must
// not contain characters special to the shell. Both output streams are caught in files in the
// scratch directory and read back after the program has ended.
ToolRun Kvpack(const std::string& args, const std::string& scratch) {
  std::string command = std::string(KV_TOOLS_DIR) + "/kvpack " + args + " >" + scratch + "/o 2>" + scratch + "/e";
  int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, AsText(ReadBytes(scratch + "/o")),
          AsText(ReadBytes(scratch + "/e"))};
}

TEST_F(Packing, TheToolExitsWith2OnUsageAnd1OnRefusal) {
  const std::string every = "usage: kvpack build|list|extract ...; see kvpack --help\n";
  const std::string build = "usage: kvpack build STUB PAYLOAD_DIR OUTPUT\n";
  const std::string list = "usage: kvpack list PACKAGE\n";
  // A known command with the wrong number of arguments gets its own usage line. No command, an
  // unknown one or -h gets the general line, since only --help is taken as a request for help.
  const std::pair<const char*, std::string> usages[] = {
      {"", every},          {"build", build},  {"build a b", build},
      {"list", list},       {"list a b", list}, {"extract a", "usage: kvpack extract PACKAGE DIR\n"},
      {"pack a b c", every}, {"-h", every},
  };
  for (const auto& [args, line] : usages) {
    ToolRun run = Kvpack(args, root_);
    EXPECT_EQ(2, run.exit_code) << args;
    EXPECT_EQ(line, run.err) << args;
    EXPECT_EQ("", run.out) << args;
  }
  ToolRun refused = Kvpack("build " + stub_ + " " + root_ + "/nowhere " + package_, root_);
  EXPECT_EQ(1, refused.exit_code);
  // Only the beginning is compared, which leaves the reason after the last colon open.
  EXPECT_EQ(0u, refused.err.rfind("kvpack: cannot read payload directory " + root_ + "/nowhere: ", 0));
  EXPECT_EQ(1, std::count(refused.err.begin(), refused.err.end(), '\n'));
  EXPECT_FALSE(fs::exists(package_));

  ASSERT_EQ(0, Kvpack("build " + stub_ + " " + payload_ + " " + package_, root_).exit_code);
  ToolRun listed = Kvpack("list " + package_, root_);
  EXPECT_EQ(0, listed.exit_code);
  // The same text as from the library call, so the program adds nothing of its own to the listing.
  EXPECT_EQ(kReleaseListing, listed.out);
  EXPECT_EQ("", listed.err);
}

}  // namespace
}  // namespace kv
