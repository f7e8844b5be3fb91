// The kestrix program (placeholder until the program lands).
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::puts("1.00");
    return 0;
  }
  std::puts("kestrix 1.00\nusage: kestrix --version");
  return argc > 1 ? 2 : 0;
}
