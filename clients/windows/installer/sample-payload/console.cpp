// TavrinCtl.exe and frpc.exe of the sample payload: console stand-ins that
// say what they stand for and end.
#include <cstdio>

int main() {
  std::puts(STAND_IN_NAME " (stand-in) " STAND_IN_VERSION);
  return 0;
}
