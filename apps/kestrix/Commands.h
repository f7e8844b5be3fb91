// The subcommands of the kestrix program. Each takes its own arguments (after
// the subcommand's name), prints its help for --help, and returns an exit
// code; bad usage is thrown as UsageError, a failed run as Failure.
#pragma once

#include <span>
#include <string_view>

namespace kestrix {

using CommandArgs = std::span<const std::string_view>;

int RunPlay(CommandArgs args);
int RunRender(CommandArgs args);
int RunInfo(CommandArgs args);
int RunScript(CommandArgs args);
int RunRegister(CommandArgs args);
int RunUnregister(CommandArgs args);

struct Command {
  std::string_view name;
  std::string_view summary;
  int (*run)(CommandArgs args);
};

inline constexpr Command kCommands[] = {
    {"play", "play a GIF in a window (or in the terminal when there is no display)", RunPlay},
    {"render", "play a GIF on a manual clock and write every shown image as PNG", RunRender},
    {"info", "show what the control holds after loading a GIF", RunInfo},
    {"script", "run a script of automation calls against a control", RunScript},
    {"register", "register the component library and its class", RunRegister},
    {"unregister", "remove the component's registration", RunUnregister},
};

}  // namespace kestrix
