// temporary
#include "Commands.h"
#include "Cli.h"
namespace kestrix {
int RunScript(CommandArgs) { throw Failure("script: not built yet"); }
int RunRegister(CommandArgs) { throw Failure("register: not built yet"); }
int RunUnregister(CommandArgs) { throw Failure("unregister: not built yet"); }
}
