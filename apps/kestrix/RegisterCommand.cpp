// kestrix register / unregister: the library's DllRegisterServer and
// DllUnregisterServer, and a line saying what was done.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "AutomationHost.h"
#include "Cli.h"
#include "Commands.h"
#include "server/Utf16.h"

namespace kestrix {
namespace {

constexpr std::string_view kRegisterHelp =
    "usage: kestrix register\n"
    "\n"
    "Calls the library's DllRegisterServer: the type library Velmora and the\n"
    "class Kestrix (programmatic identifier Velmora.Kestrix) are registered in\n"
    "$XDG_CONFIG_HOME/velmora/registry.reg (~/.config when XDG_CONFIG_HOME is\n"
    "unset or not absolute).\n";

constexpr std::string_view kUnregisterHelp =
    "usage: kestrix unregister\n"
    "\n"
    "Calls the library's DllUnregisterServer: the entries that register wrote\n"
    "are removed again, and nothing else.\n";

// Where the library keeps its registration, by the rule its header gives.
std::string RegistryPath() {
  std::filesystem::path config;
  // A relative or empty XDG_CONFIG_HOME is passed over: with "cfg" there and HOME=/home/u the
  // result is /home/u/.config/velmora/registry.reg.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::filesystem::path(home) / ".config";
  } else {
    // Without either variable there is no path to name; these words still read well after "in" or
    // "from" in the messages below. The result is only printed, never opened.
    return "the user's configuration folder";
  }
  return (config / "velmora" / "registry.reg").string();
}

// Shared by both commands; `registering` picks the entry point and the wording. A failure leaves
// as a Failure exception, so each return here is kExitOk.
int RunRegistration(CommandArgs args, std::string_view help, bool registering) {
  const ParsedArgs parsed = ParseArgs(args, std::span<const KnownOption>{});
  if (parsed.help) {
    PrintHelp(help);
    return kExitOk;
  }
  RequirePositional(parsed, 0, 0, "");
  const char* entry = registering ? "DllRegisterServer" : "DllUnregisterServer";
  const velmora::com::HRESULT hr = registering ? velmora::com::DllRegisterServer() : velmora::com::DllUnregisterServer();
  if (velmora::com::Failed(hr)) {
    // The library keeps why (the file and the cause) as its last error.
    velmora::com::EXCEPINFO info{};
    std::string why;
    if (velmora::com::VelmoraGetErrorInfo(&info) == velmora::com::S_OK) {
      if (info.bstrDescription) {
        // The length comes from the BSTR itself, not from a search for a terminator. The text is
        // copied into `why` before the string is freed below.
        why = velmora::com::Utf16ToUtf8Replacing(std::u16string_view(info.bstrDescription, velmora::com::SysStringLen(info.bstrDescription)));
      }
      velmora::com::SysFreeString(info.bstrSource);
      velmora::com::SysFreeString(info.bstrDescription);
      velmora::com::SysFreeString(info.bstrHelpFile);
    }
    // Without error info, or with an empty description, the text is derived from the HRESULT
    // alone.
    if (why.empty()) why = FailureOf(hr, nullptr).text();
    char code[16];
    // Failing HRESULTs are negative, hence the cast for %X: E_FAIL prints as 0x80004005, ten
    // characters and a terminator, which fit in `code`.
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
    throw Failure(std::string(entry) + " failed (" + code + "): " + why);
  }
  // S_FALSE is a success code and so gets past the Failed test; unregistering when nothing is
  // registered still exits with kExitOk.
  if (!registering && hr == velmora::com::S_FALSE) {
    std::printf("%s: nothing of Velmora or Velmora.Kestrix was registered in %s\n", entry, RegistryPath().c_str());
    return kExitOk;
  }
  if (registering) {
    std::printf("%s: registered the type library Velmora 1.1 and the class Kestrix (Velmora.Kestrix) in %s\n", entry,
                RegistryPath().c_str());
  } else {
    std::printf("%s: removed the registration of Velmora and Velmora.Kestrix from %s\n", entry,
                RegistryPath().c_str());
  }
  return kExitOk;
}

}  // namespace

int RunRegister(CommandArgs args) { return RunRegistration(args, kRegisterHelp, true); }
int RunUnregister(CommandArgs args) { return RunRegistration(args, kUnregisterHelp, false); }

}  // namespace kestrix
