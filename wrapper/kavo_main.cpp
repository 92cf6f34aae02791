// KAVO: runs in place of a wrapped application.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "wrapper/run.h"

int main(int argc, char** argv) {
  try {
    return kavo::runWrapper(std::vector<std::string>(argv, argv + argc));
  } catch (const std::bad_alloc&) {
    std::fputs(kavo::kNoMemoryText, stdout);
    std::fputs("\n", stdout);
    return kavo::kExitNoMemory;
  }
}
