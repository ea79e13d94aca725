#include "tools/tool_help.h"

#include <sstream>

namespace kv {

namespace {

// The tools are numbered with the release whose package they make.
const char kToolsVersion[] = "1070";

// help2man reads a term and its text on one line, or the text on the next
// lines from column 24 on, as one entry of a list.
const size_t kWidth = 79;
const size_t kTextColumn = 24;

// The words of `text` in lines of at most `width` columns, joined by a
// newline and `indent`; a word longer than a line stands alone.
std::string Wrapped(const std::string& text, size_t width, const std::string& indent) {
  std::istringstream words(text);
  std::string wrapped, line;
  for (std::string word; words >> word;) {
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      wrapped += line + "\n" + indent;
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  return wrapped + line + "\n";
}

std::string Entry(const std::string& term, const std::string& text) {
  const std::string indent(kTextColumn, ' ');
  std::string entry = "  " + term;
  entry += entry.size() + 2 <= kTextColumn ? std::string(kTextColumn - entry.size(), ' ')
                                           : "\n" + indent;
  return entry + Wrapped(text, kWidth - kTextColumn, indent);
}

// The command with its operands, as it is typed.
std::string Form(const ToolCommand& command) {
  return command.operands[0] ? std::string(command.name) + " " + command.operands : command.name;
}

std::string Synopsis(const Tool& tool, const ToolCommand& command) {
  return std::string(tool.name) + " " + Form(command);
}

int OperandCount(const ToolCommand& command) {
  std::istringstream words(command.operands);
  int count = 0;
  for (std::string word; words >> word;) ++count;
  return count;
}

const ToolCommand* Named(const Tool& tool, const std::string& name) {
  for (const ToolCommand& command : tool.commands)
    if (name == command.name) return &command;
  return nullptr;
}

// The form of the command that was named, or of every command.
std::string UsageLine(const Tool& tool, const ToolCommand* named) {
  if (named) return "usage: " + Synopsis(tool, *named);
  std::string names;
  for (const ToolCommand& command : tool.commands)
    names += (names.empty() ? "" : "|") + std::string(command.name);
  return "usage: " + std::string(tool.name) + " " + names + " ...; see " + tool.name + " --help";
}

}  // namespace

std::string HelpText(const Tool& tool) {
  std::string text;
  for (const ToolCommand& command : tool.commands)
    text += (text.empty() ? "Usage: " : "  or:  ") + Synopsis(tool, command) + "\n";
  text += Wrapped(tool.about, kWidth, "") + "\nCommands:\n";
  for (const ToolCommand& command : tool.commands) text += Entry(Form(command), command.help);
  text += "\nOptions:\n" + Entry("--help", "Print this help and exit.") +
          Entry("--version", "Print the version and exit.");
  return text + "\nExit status:\n" + Entry("0", tool.exit_done) + Entry("1", tool.exit_refused) +
         Entry("2", "A usage error, told in one line on standard error.");
}

int RunTool(const Tool& tool, int argc, const char* const* argv, std::ostream& out,
            std::ostream& err) {
  const std::string first = argc > 1 ? argv[1] : "";
  if (first == "--help") {
    out << HelpText(tool);
    return 0;
  }
  if (first == "--version") {
    out << tool.name << " (K'Varrel release tools) " << kToolsVersion << "\n";
    return 0;
  }
  const ToolCommand* command = Named(tool, first);
  if (!command || argc - 2 != OperandCount(*command)) {
    err << UsageLine(tool, command) << "\n";
    return 2;
  }
  std::string failure;
  if (command->run(argv + 2, out, &failure)) return 0;
  if (!failure.empty()) err << tool.name << ": " << failure << "\n";
  return 1;
}

}  // namespace kv
