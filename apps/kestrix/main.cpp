// kestrix: a host program for the Kestrix control. One program with
// subcommands; this file picks the subcommand and turns failures into
// messages and exit codes.
#include <csignal>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "platform/Error.h"

namespace {

// Runs the program as a lookup in one table: the first argument selects an entry of kCommands, the
// entry's run function gets the remaining arguments, and what it returns becomes the exit code.
// The help text lists the same table, so a new entry is both callable and listed. Commands report
// failure by throwing, and main turns each exception type it catches into a message on stderr and
// an exit code.
void PrintProgramHelp(std::FILE* out) {
  std::fputs(
      "usage: kestrix COMMAND [ARGS...]\n"
      "       kestrix --help | --version\n"
      "\n"
      "A host for the Kestrix control, which plays animated GIFs.\n"
      "\n"
      "commands:\n",
      out);
  for (const kestrix::Command& command : kestrix::kCommands) {
    std::fprintf(out, "  %-11.*s %.*s\n", static_cast<int>(command.name.size()), command.name.data(),
                 static_cast<int>(command.summary.size()), command.summary.data());
  }
  std::fputs(
      "\n"
      "'kestrix COMMAND --help' describes a command.\n"
      "exit codes: 0 success, 1 a file that yields no frames or a failed call, 2 bad usage\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  // A file-size limit makes the write that passes it fail with "File too
  // large", which is reported like any failed write, instead of killing the
  // program.
  std::signal(SIGXFSZ, SIG_IGN);
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty()) {
    // Help that was not asked for counts as bad usage, so it goes to stderr and leaves stdout
    // empty for a pipe.
    PrintProgramHelp(stderr);
    return kestrix::kExitUsage;
  }
  const std::string_view first = args.front();
  // Tested before the table, so an entry with one of these names would never run.
  if (first == "--help" || first == "-h" || first == "help") {
    PrintProgramHelp(stdout);
    return kestrix::kExitOk;
  }
  if (first == "--version") {
    std::printf("%.*s\n", static_cast<int>(kestrix::kVersion.size()), kestrix::kVersion.data());
    return kestrix::kExitOk;
  }

  for (const kestrix::Command& command : kestrix::kCommands) {
    if (command.name != first) continue;
    // Declared outside the try block so the handlers can use it, and copied to a string because
    // their %s needs a terminating null.
    const std::string name(command.name);
    // Handlers are tried from the top, so std::exception has to stay last: std::bad_alloc derives
    // from it and would otherwise lose its own message.
    try {
      // Drops the command's own name; args is not empty here, so the subspan is valid even when
      // nothing follows.
      return command.run(kestrix::CommandArgs(args).subspan(1));
    } catch (const kestrix::UsageError& error) {
      std::fprintf(stderr, "kestrix %s: %s\nTry 'kestrix %s --help'.\n", name.c_str(), error.what(), name.c_str());
      return kestrix::kExitUsage;
    } catch (const kestrix::Failure& error) {
      std::fprintf(stderr, "kestrix: %s\n", error.what());
      return kestrix::kExitFailed;
    } catch (const velmora::Error& error) {
      std::fprintf(stderr, "kestrix %s: error %d: %s\n", name.c_str(), error.number(), error.text().c_str());
      return kestrix::kExitFailed;
    } catch (const std::bad_alloc&) {
      // Has the same shape as the message for velmora::Error, so running out of memory reads alike
      // whichever of the two was thrown.
      std::fprintf(stderr, "kestrix %s: error %d: Out of memory\n", name.c_str(),
                   static_cast<int>(velmora::ErrorCode::OutOfMemory));
      return kestrix::kExitFailed;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "kestrix %s: %s\n", name.c_str(), error.what());
      return kestrix::kExitFailed;
    }
  }
  // Reached only when no name matched in full; an abbreviation does not select a command.
  std::fprintf(stderr, "kestrix: unknown command '%.*s'\nTry 'kestrix --help'.\n", static_cast<int>(first.size()),
               first.data());
  return kestrix::kExitUsage;
}
