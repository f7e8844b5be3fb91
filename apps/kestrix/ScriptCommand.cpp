// kestrix script: a small automation host. Each line of the script calls a
// member of the control by name, or is one of the host's own commands (wait,
// snapshot, mouseup); see ScriptLine.h. Results and events go to standard
// output, in the order they happen.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <variant>

#include "AutomationHost.h"
#include "Cli.h"
#include "Commands.h"
#include "LoadDiagnosis.h"
#include "PngWriter.h"
#include "ScriptLine.h"

namespace kestrix {
namespace {

constexpr std::string_view kHelp =
    "usage: kestrix script [FILE|-]\n"
    "\n"
    "Runs a script against a Kestrix control made through the library's class\n"
    "factory, on a manual clock. Each line calls a member of _Kestrix by name\n"
    "(through GetIDsOfNames and Invoke), written as an automation host writes it:\n"
    "\n"
    "  LoadFile \"a.gif\", False     StopAnimate True, False     NextFrame\n"
    "  BackColor = &HFF0000        TimerStatus   (prints 'TimerStatus = True')\n"
    "\n"
    "or is one of the host's commands:\n"
    "\n"
    "  wait MS            move the clock on MS milliseconds, 0 to 600000 (ten\n"
    "                     minutes); the frame steps due run\n"
    "  snapshot PATH.png  write the display as it is now\n"
    "  mouseup B S X Y    release mouse button bits B with shift bits S at pixel X, Y\n"
    "  # ...              a comment, also at the end of a line (outside \"text\")\n"
    "\n"
    "Values: \"text\" (\"\" for a quote inside), True, False, numbers, &H hex.\n"
    "Events print as 'MouseUp 1 0 12 7'. A failing line prints\n"
    "'error NUMBER: TEXT (line N: LINE)' and the script goes on; the exit code\n"
    "is 1 if any line failed. Reads standard input without FILE or with '-'.\n";

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Script syntax errors get the number automation hosts use for them.
constexpr std::int32_t kSyntaxErrorNumber = 1002;

void ReportFailure(std::int32_t number, const std::string& text, std::size_t line_number, const std::string& line) {
  std::printf("error %d: %s (line %zu: %s)\n", number, text.c_str(), line_number, line.c_str());
  std::fflush(stdout);
}

// For a LoadFile that failed with "Out of memory": what of the file is beyond
// a limit, as " (...)", as the program's other commands say it; else empty.
std::string LimitNote(const ScriptStatement& statement, std::int32_t number) {
  constexpr std::int32_t kOutOfMemory = 7;
  if (number != kOutOfMemory || statement.kind != ScriptStatement::Kind::Call || statement.values.empty() ||
      !std::holds_alternative<std::string>(statement.values.front())) {
    return {};
  }
  std::string member = statement.member;
  for (char& c : member) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (member != "loadfile") return {};
  const std::string limit = WhatExceedsALimit(std::get<std::string>(statement.values.front()));
  return limit.empty() ? std::string() : " (" + limit + ")";
}

// Runs one parsed line.
void Run(AutomationControl& control, const ScriptStatement& statement) {
  switch (statement.kind) {
    case ScriptStatement::Kind::Nothing:
      break;
    case ScriptStatement::Kind::Call:
      if (const auto result = control.Call(statement.member, statement.values)) {
        std::printf("%s = %s\n", statement.member.c_str(), FormatScriptValue(*result).c_str());
      }
      break;
    case ScriptStatement::Kind::PropertyPut:
      control.Put(statement.member, statement.values.front());
      break;
    case ScriptStatement::Kind::Wait:
      control.Wait(statement.wait_ms);
      break;
    case ScriptStatement::Kind::Snapshot:
      WritePng(statement.path, control.Snapshot());
      break;
    case ScriptStatement::Kind::MouseUp:
      control.MouseUp(statement.button, statement.shift, statement.x, statement.y);
      break;
  }
  std::fflush(stdout);
}

}  // namespace

int RunScript(CommandArgs args) {
  const ParsedArgs parsed = ParseArgs(args, std::span<const KnownOption>{});
  if (parsed.help) {
    PrintHelp(kHelp);
    return kExitOk;
  }
  RequirePositional(parsed, 0, 1, "FILE");
  const std::string source = parsed.positional.empty() ? "-" : parsed.positional.front();
  std::ifstream file;
  if (source != "-") {
    // A folder opens as a stream that reads nothing, which would pass for an
    // empty script.
    std::error_code ignored;
    if (std::filesystem::is_directory(source, ignored)) throw Failure(source + ": is a folder, not a script");
    file.open(source);
    if (!file) throw Failure(source + ": cannot open the script: " + std::strerror(errno));
  }
  std::istream& input = source == "-" ? std::cin : file;

  std::optional<AutomationControl> made;
  try {
    made.emplace(stdout);
  } catch (const AutomationFailure& failure) {
    throw Failure("the class factory gave no control: error " + std::to_string(failure.number()) + ": " +
                  failure.text());
  }
  AutomationControl& control = *made;
  bool any_failed = false;
  std::string line;
  for (std::size_t line_number = 1; std::getline(input, line); ++line_number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Editors that save UTF-8 may put a byte-order mark first.
    if (line_number == 1 && line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    ScriptStatement statement;
    try {
      statement = ParseScriptLine(line);
      Run(control, statement);
    } catch (const ScriptSyntaxError& error) {
      ReportFailure(kSyntaxErrorNumber, std::string("Syntax error: ") + error.what(), line_number, line);
      any_failed = true;
    } catch (const AutomationFailure& failure) {
      ReportFailure(failure.number(), failure.text() + LimitNote(statement, failure.number()), line_number, line);
      any_failed = true;
    } catch (const Failure& failure) {
      // The host's own failures (a snapshot that cannot be written).
      ReportFailure(75, failure.what(), line_number, line);
      any_failed = true;
    }
  }
  if (input.bad()) throw Failure(source + ": the script could not be read to its end");
  return any_failed ? kExitFailed : kExitOk;
}

}  // namespace kestrix
