#include <cstdio>

int main() {
  std::puts("qmend: not built yet");
  return 2;
}
