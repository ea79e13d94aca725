// Arbitrary bytes as KVARREL.INS. Reading must fill ReleaseDir and TargetDir
// as a plain text reader does (lines end at CR, an LF right after it is
// skipped, Ctrl-Z ends the file, a line keeps its first 255 characters), so
// neither holds CR or Ctrl-Z; writing both back and reading again must give
// the same two directories.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "fuzz/fuzz_check.h"
#include "hosts/virtual_pc/virtual_pc.h"
#include "run/install_record.h"
#include "run/run_state.h"

namespace kv {
namespace {

const char kRecord[] = "C:\\KVARREL.INS";
const char kStartDir[] = "C:\\DL";

struct Lines {
  std::string release, target;
};

std::string Text(const PStr& s) { return std::string(s.s, s.len); }

Lines ExpectedLines(std::string text) {
  text = text.substr(0, text.find('\x1a'));
  size_t at = 0;
  auto line = [&] {
    std::string kept;
    for (; at < text.size() && text[at] != '\r'; ++at)
      if (kept.size() < 255) kept += text[at];
    if (at < text.size() && ++at < text.size() && text[at] == '\n') ++at;
    return kept;
  };
  Lines lines = {kStartDir, ""};
  if (at < text.size()) lines.release = line();
  if (at < text.size()) lines.target = line();
  return lines;
}

Lines ReadBack() {
  ReleaseDir = Str(kStartDir);
  TargetDir = Str("");
  ReadInstallRecord();
  return {Text(ReleaseDir), Text(TargetDir)};
}

void CheckOne(VirtualPc& pc, const std::string& text) {
  pc.PutFile(kRecord, text);
  Lines read = ReadBack();
  Lines expected = ExpectedLines(text);
  FUZZ_CHECK(read.release == expected.release && read.target == expected.target);
  for (const std::string* line : {&read.release, &read.target})
    FUZZ_CHECK(line->size() <= 255 && line->find_first_of("\r\x1a") == std::string::npos);
  FUZZ_CHECK(pc.open_handles() == 0);

  WriteInstallRecord();
  FUZZ_CHECK(pc.FileBytes(kRecord) == read.release + "\r\n" + read.target + "\r\n");
  Lines again = ReadBack();
  FUZZ_CHECK(again.release == read.release && again.target == read.target);
  FUZZ_CHECK(pc.open_handles() == 0);
}

}  // namespace
}  // namespace kv

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  kv::VirtualPc pc;
  FUZZ_CHECK(pc.Run([&] { kv::CheckOne(pc, text); }) == kv::VirtualPc::kReturned);
  return 0;
}
