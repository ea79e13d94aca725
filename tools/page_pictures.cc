#include "tools/page_pictures.h"

#include "driver/run_installer.h"
#include "package/test_package.h"
#include "platform/cp437.h"
#include "platform/virtual_pc.h"
#include "screens/title_page.h"
#include "textui/screen_kit.h"

namespace kv {

namespace {

const char kInstaller[] = "C:\\DL\\KV-1070Z.EXE";

std::string Utf8Row(const uint8_t* cells, int row) {
  std::string line;
  for (int c = 0; c < kScreenCols; ++c) {
    char utf8[4];
    uint8_t ch = cells[(row * kScreenCols + c) * 2];
    line.append(utf8, EncodeUtf8(ch == 0 ? ' ' : kCp437ToUnicode[ch], utf8));
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string Picture(const uint8_t* cells) {
  std::string text;
  for (int r = 0; r < kScreenRows; ++r) text += Utf8Row(cells, r) + "\n";
  return text;
}

bool RowHas(const uint8_t* cells, int row, const std::string& what) {
  std::string line;
  for (int c = 0; c < kScreenCols; ++c) line += static_cast<char>(cells[(row * kScreenCols + c) * 2]);
  return line.find(what) != std::string::npos;
}

// A PC with the installer in C:\DL and a release archive beside it that
// does not pass the test, so that the warning page can be seen too.
void Prepare(VirtualPc& pc) {
  Bytes package = AssemblePackage(TestStub(), TestPayloads(std::vector<int32_t>(kEntryCount, 4000)));
  pc.PutFile(kInstaller, AsText(package));
  pc.PutFile("C:\\DL\\KV-1070Z.ZIP", std::string(50000, 'z'));
  pc.SetCurrent("C:\\DL");
  pc.SetProgram(kInstaller, 0);
}

void PrepareUpgrade(VirtualPc& pc) {
  Prepare(pc);
  pc.PutFile("C:\\KV\\KV.EXE", "the previous release");
  pc.PutFile("C:\\KV\\NODELIST.AUT", "the old node list");
  pc.PutFile("C:\\DOS\\COMMAND.COM", "the command interpreter");
  pc.SetEnv("COMSPEC", "C:\\DOS\\COMMAND.COM");
}

// The keys of the road up to step `steps`: the title page's key, the
// agreement, F10 for the test, F10 to install anyway, the install directory.
void TypeSteps(VirtualPc& pc, int steps) {
  const char* texts[] = {"x", "agree\r", "", "", "C:\\KV"};
  for (int i = 0; i < steps; ++i) {
    pc.PushPause();
    pc.PushText(texts[i]);
    if (i >= 2) pc.PushExtended(68);  // F10
  }
}

// Runs the installer with those keys; the screen where it stops.
std::string RunTo(int steps, bool upgrade = false) {
  VirtualPc pc;
  upgrade ? PrepareUpgrade(pc) : Prepare(pc);
  TypeSteps(pc, steps);
  RandomSeed = 0;
  pc.Run([] { RunInstaller(); });
  return Picture(TextBuffer);
}

// The last screen shown that `is` recognises, on the whole road.
template <class Is>
std::string LastShown(bool upgrade, Is is) {
  VirtualPc pc;
  upgrade ? PrepareUpgrade(pc) : Prepare(pc);
  TypeSteps(pc, 5);
  std::string picture;
  pc.SetUpdateHook([&](VirtualPc&) {
    if (is(TextBuffer)) picture = Picture(TextBuffer);
  });
  RandomSeed = 0;
  pc.Run([] { RunInstaller(); });
  return picture;
}

bool TestPage(const uint8_t* cells) { return RowHas(cells, 12, "INTEGRITY TEST"); }
bool ProgressPage(const uint8_t* cells) {
  return RowHas(cells, 12, "INSTALLATION PROGRESS") && cells[23 * 160] == 0xC0;
}

}  // namespace

std::vector<PagePicture> DrawPagePictures() {
  return {
      {"title", "The title page and its splash box", RunTo(0)},
      {"licence", "The licence agreement", RunTo(1)},
      {"release", "The release directory page", RunTo(2)},
      {"test", "The integrity test page, its gauge full", LastShown(false, TestPage)},
      {"warning", "The warning page of a failed test", RunTo(3)},
      {"install", "The install directory page", RunTo(4)},
      {"progress", "The progress page of a fresh installation", LastShown(false, ProgressPage)},
      {"fresh-end", "The last screen of a fresh installation", RunTo(5)},
      {"upgrade", "The progress page of an upgrade", LastShown(true, ProgressPage)},
      {"upgrade-end", "The last screen of an upgrade", RunTo(5, true)},
  };
}

std::string WithPictures(const std::string& readme, const std::vector<PagePicture>& pictures) {
  std::string out = readme;
  for (const PagePicture& p : pictures) {
    std::string marker = "<!-- picture " + p.name + " -->\n";
    size_t at = out.find(marker);
    if (at == std::string::npos) continue;
    size_t open = out.find("```text\n", at);
    size_t close = out.find("```\n", open + 8);
    if (open == std::string::npos || close == std::string::npos) continue;
    out.replace(open + 8, close - (open + 8), p.text);
  }
  return out;
}

}  // namespace kv
