// A release tool's command line. One table of the tool's commands gives its
// --help text (and so the manual page made from it), its --version and its
// usage errors, so that none of them can tell a different story.
#pragma once
#include <ostream>
#include <string>
#include <vector>

namespace kv {

struct ToolCommand {
  const char* name;
  const char* operands;  // words in capitals, one per argument
  std::string help;      // one paragraph; the help text wraps it
  // The work over exactly the operands given. Returns whether it was done;
  // a refusal leaves its one-line reason in `err`, or nothing when it has
  // already answered on `out` (a check that fails).
  bool (*run)(const char* const* operands, std::ostream& out, std::string* err);
};

struct Tool {
  const char* name;
  std::string about;  // the help's first paragraph
  std::vector<ToolCommand> commands;
  const char* exit_done;     // what exit code 0 means
  const char* exit_refused;  // what exit code 1 means
};

// The help text: usage lines, the paragraph about the tool, then the
// commands, the options and the exit codes, in lines of at most 79 columns.
std::string HelpText(const Tool& tool);

// The whole command line: --help or --version as the first argument (on
// `out`, exit code 0), or a command with exactly its operands (0 when done,
// 1 on a refusal, told as "NAME: reason" on `err`). Anything else is a usage
// error: one line on `err`, exit code 2.
int RunTool(const Tool& tool, int argc, const char* const* argv, std::ostream& out,
            std::ostream& err);

}  // namespace kv
