/*
 * Checks the command-line handling twice over: in process against a small made-up command table,
 * then through the shell against the built programs and their manual pages. The in-process tests
 * go through Call, which empties a shared record, runs RunTool with string streams and hands back
 * the exit code and both texts; the table's functions fill that record, so a test can tell whether
 * a command ran. The shell tests capture output in scratch files, and two of them are skipped when
 * the program they need is not installed.
 */
#include "tools/tool_help.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// ---- The command line, on a tool of the test's own.

struct Calls {
  int count = 0;
  std::vector<std::string> operands;
};
Calls calls;

// The count comes from the table's function, not from the arguments; reading that many is sound
// because RunTool compares the argument count with the operand words before it runs a command.
bool Record(const char* const* operands, int count) {
  ++calls.count;
  calls.operands.assign(operands, operands + count);
  return true;
}

// The order of the commands matters: the help test expects copy and refuse on the first two lines
// and takes the long entry as commands[3], and the usage test spells out the names in this order.
const Tool kTool = {
    "kvtool",
    "Does what the test asks.",
    {{"copy", "FROM TO", "Copies.",
      [](const char* const* a, std::ostream&, std::string*) { return Record(a, 2); }},
     {"refuse", "WHAT", "Refuses, saying why.",
      [](const char* const* a, std::ostream&, std::string* e) {
        *e = std::string("no ") + a[0];
        return false;
      }},
     {"fail", "", "Fails, having said so on standard output.",
      [](const char* const*, std::ostream& o, std::string*) {
        // The error string stays empty, which is what keeps RunTool from adding a line of its own
        // on standard error.
        o << "fail\n";
        return false;
      }},
     {"a-command-named-at-length", "WITH OPERANDS",
      "A text long enough to need more than one line of the help, however wide the column that "
      "holds it, so that it wraps: every word is kept, in its order.",
      [](const char* const*, std::ostream&, std::string*) { return true; }}},
    "Exit 0.",
    "Exit 1.",
};

struct Answer {
  int exit_code;
  std::string out, err;
};

// Puts the program name in front, as in a real argv: {"copy", "a", "b"} gives argc 4, and RunTool
// counts 4 - 2 = 2 operands. An empty list gives argc 1, which RunTool takes as an empty command
// name.
Answer Call(std::vector<const char*> args) {
  calls = {};
  args.insert(args.begin(), "kvtool");
  std::ostringstream out, err;
  int exit_code = RunTool(kTool, static_cast<int>(args.size()), args.data(), out, err);
  return {exit_code, out.str(), err.str()};
}

TEST(RunTool, RunsACommandWithExactlyItsOperands) {
  Answer copied = Call({"copy", "a", "b"});
  EXPECT_EQ(0, copied.exit_code);
  EXPECT_EQ(1, calls.count);
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), calls.operands);
  EXPECT_EQ("", copied.out + copied.err);

  Answer refused = Call({"refuse", "way"});
  EXPECT_EQ(1, refused.exit_code);
  EXPECT_EQ("kvtool: no way\n", refused.err);
  // A failed check has answered already; nothing more is said.
  Answer failed = Call({"fail"});
  EXPECT_EQ(1, failed.exit_code);
  EXPECT_EQ("fail\n", failed.out);
  EXPECT_EQ("", failed.err);
}

TEST(RunTool, AUsageErrorIsOneLineAndRunsNothing) {
  const std::string every =
      "usage: kvtool copy|refuse|fail|a-command-named-at-length ...; see kvtool --help\n";
  // An unknown first word gets the line that names every command, while a known one with the wrong
  // number of operands gets its own form. "--helpful" shows that options are compared whole, and
  // "fail x" that a command without operands accepts none.
  struct Case {
    std::vector<const char*> args;
    std::string err;
  } cases[] = {
      {{}, every},
      {{"move", "a", "b"}, every},
      {{"-h"}, every},
      {{"--helpful"}, every},
      {{"copy"}, "usage: kvtool copy FROM TO\n"},
      {{"copy", "a"}, "usage: kvtool copy FROM TO\n"},
      {{"copy", "a", "b", "c"}, "usage: kvtool copy FROM TO\n"},
      {{"fail", "x"}, "usage: kvtool fail\n"},
  };
  for (const Case& c : cases) {
    Answer answer = Call(c.args);
    EXPECT_EQ(2, answer.exit_code) << c.err;
    EXPECT_EQ(c.err, answer.err);
    EXPECT_EQ("", answer.out) << c.err;
    EXPECT_EQ(0, calls.count) << c.err;
  }
}

TEST(RunTool, HelpAndVersionAnswerOnStandardOutput) {
  // Only the first argument decides, so the "copy" after it is ignored and not run.
  Answer help = Call({"--help", "copy"});
  EXPECT_EQ(0, help.exit_code);
  EXPECT_EQ(HelpText(kTool), help.out);
  EXPECT_EQ("", help.err);
  Answer version = Call({"--version"});
  EXPECT_EQ(0, version.exit_code);
  EXPECT_EQ("kvtool (K'Varrel release tools) 1070\n", version.out);
  EXPECT_EQ(0, calls.count);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Each word is followed by one space, so texts wrapped or indented differently compare equal, and
// the last space keeps a match from ending inside a longer word.
std::string Words(const std::string& text) {
  std::istringstream in(text);
  std::string words;
  for (std::string word; in >> word;) words += word + " ";
  return words;
}

// A term that fits stands before its text; a longer one has the text on the
// lines below it, from the same column on, as help2man reads a list.
TEST(HelpText, ListsEachCommandInLinesThatFit) {
  const std::string help = HelpText(kTool);
  std::vector<std::string> lines = Lines(help);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ("Usage: kvtool copy FROM TO", lines[0]);
  EXPECT_EQ("  or:  kvtool refuse WHAT", lines[1]);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;
  // The indent and term take 2 + 12 = 14 columns, so 10 spaces bring the text to column 24.
  EXPECT_NE(std::string::npos, help.find("\n  copy FROM TO          Copies.\n"));
  // This term takes 2 + 39 = 41 columns, too many to leave two spaces before column 24, so its
  // text starts on the next line.
  const std::string long_term =
      "\n  a-command-named-at-length WITH OPERANDS\n" + std::string(24, ' ') + "A text";
  EXPECT_NE(std::string::npos, help.find(long_term)) << help;
  // Steps back over the six characters of "A text" to the start of the description.
  size_t text_at = help.find(long_term) + long_term.size() - 6;
  // A match at 0 means that the whole description follows in order, whatever line breaks were put
  // into it.
  EXPECT_EQ(0u, Words(help.substr(text_at)).find(Words(kTool.commands[3].help)));
  EXPECT_NE(std::string::npos,
            help.find("\n  --version             Print the version and exit.\n"));
  EXPECT_NE(std::string::npos, help.find("\n  1                     Exit 1.\n"));
}

// ---- The built tools and their manual pages.

const char* const kTools[] = {"kvpack", "kvstamp"};

struct Ran {
  int exit_code;
  std::string out, err;
};

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class Pages : public ::testing::Test {
 protected:
  // Both outputs go to the same two files on each call, so they are read into strings before
  // returning. Standard input is /dev/null, so that a program that reads it meets the end at once.
  // An exit code of -1 means that the shell did not exit normally.
  Ran Shell(const std::string& command) {
    int status = std::system((command + " >'" + (dir_ / "out").string() + "' 2>'" +
                              (dir_ / "err").string() + "' </dev/null")
                                 .c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadText(dir_ / "out"),
            ReadText(dir_ / "err")};
  }
  // Closes the quotes around each single quote, escapes it and opens them again: it's becomes
  // 'it'\''s'.
  static std::string Quoted(const std::string& text) {
    return "'" + std::regex_replace(text, std::regex("'"), "'\\''") + "'";
  }
  static std::string Tool(const std::string& name) {
    return std::string(KV_TOOLS_DIR) + "/" + name;
  }
  static std::string Page(const std::string& name) {
    return std::string(KV_MAN_DIR) + "/" + name + ".1";
  }
  bool Found(const std::string& program) { return Shell("command -v " + program).exit_code == 0; }

  // Must stay declared before dir_, which is initialized from it.
  kvtest::TempDir scratch_{"pages"};
  fs::path dir_ = scratch_.path();
};

TEST_F(Pages, TheToolsAnswerHelpAndVersion) {
  for (const std::string tool : kTools) {
    Ran help = Shell(Tool(tool) + " --help");
    EXPECT_EQ(0, help.exit_code) << tool;
    EXPECT_EQ(0u, help.out.find("Usage: " + tool + " ")) << help.out;
    EXPECT_EQ("", help.err) << tool;
    Ran version = Shell(Tool(tool) + " --version");
    EXPECT_EQ(0, version.exit_code) << tool;
    EXPECT_EQ(tool + " (K'Varrel release tools) 1070\n", version.out);
  }
}

// man shows each page without a warning, with its name and every form of
// the command that the help gives.
TEST_F(Pages, ManShowsEachPage) {
  if (!Found("man")) GTEST_SKIP() << "man is not installed (Debian package man-db)";
  for (const std::string tool : kTools) {
    // The fixed width keeps the layout independent of the terminal, and -l takes the page as a
    // local file instead of searching the installed ones. Warnings arrive on standard error, hence
    // the check that it is empty.
    Ran shown = Shell("MANWIDTH=80 man --warnings -l " + Quoted(Page(tool)));
    EXPECT_EQ(0, shown.exit_code) << tool << ": " << shown.err;
    EXPECT_EQ("", shown.err) << tool;
    const std::string page = Words(shown.out);
    EXPECT_NE(std::string::npos, page.find("NAME " + tool + " - ")) << shown.out;
    for (const std::string& line : Lines(Shell(Tool(tool) + " --help").out)) {
      std::smatch form;
      // Group 2 is the form without its lead: "  or:  kvtool refuse WHAT" would give "kvtool
      // refuse WHAT". Lines of the help that are not usage lines do not match and are passed over.
      if (std::regex_match(line, form, std::regex("(Usage:|  or:) +(.*)"))) {
        EXPECT_NE(std::string::npos, page.find(Words(form[2]))) << tool << ": " << line;
      }
    }
  }
}

// The page with its date and its maker's note left out.
std::string PageBody(const std::string& page) {
  std::string body;
  for (const std::string& line : Lines(page)) {
    if (line.rfind(".\\\"", 0) == 0) continue;
    // Drops the third field of the title line and keeps the rest: .TH NAME "1" "DATE" "X" becomes
    // .TH NAME "1" "X".
    body += std::regex_replace(line, std::regex("^(\\.TH \\S+ \"1\") \"[^\"]*\""), "$1") + "\n";
  }
  return body;
}

// Each page is what help2man makes of the tool's help today, under the
// page's own name line; `cmake --build BUILD --target man_pages` remakes them.
TEST_F(Pages, AreMadeFromTheHelpOfToday) {
  if (!Found("help2man")) GTEST_SKIP() << "help2man is not installed";
  for (const std::string tool : kTools) {
    const std::string page = ReadText(Page(tool));
    std::smatch name;
    // The description is taken from the existing page and handed back to help2man, so that wording
    // cannot cause a difference below. The match points into page, which therefore has to outlive
    // it.
    ASSERT_TRUE(std::regex_search(page, name, std::regex("\\.SH NAME\n" + tool + " \\\\- (.*)\n")))
        << tool;
    const std::string made = (dir_ / (tool + ".1")).string();
    Ran ran = Shell("help2man --no-info --name=" + Quoted(name[1]) + " --output=" + Quoted(made) +
                    " " + Tool(tool));
    // Stops here on failure, since a page that was not written would read as empty and the
    // comparison would hide the real reason.
    ASSERT_EQ(0, ran.exit_code) << ran.err;
    EXPECT_EQ(PageBody(ReadText(made)), PageBody(page)) << tool << ": make the pages again";
  }
}

}  // namespace
}  // namespace kv
