// Compiled against the installed package by a host that chose its own
// language standard: the package's flags must leave that standard as it is.
#include "control/Kestrix"

static_assert(__cplusplus >= VELMORA_EXPECTED_CPLUSPLUS, "the package lowered the host's C++ standard");

int main() { return 0; }
