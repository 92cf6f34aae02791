// Started by the launcher tests: writes what it received to $PROBE_OUT.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  const char* out = std::getenv("PROBE_OUT");
  // 99 marks a missing PROBE_OUT.
  if (!out) return 99;
  std::ofstream f(out);
  f << "argc " << argc << "\n";
  for (int i = 0; i < argc; ++i) f << "[" << argv[i] << "]\n";
  const char* var = std::getenv("PROBE_VAR");
  f << "var " << (var ? var : "(unset)") << "\n";
  // The signal lines come last, so a reader can cut the text at the first "Sig" and compare what
  // precedes it.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigIgn:", 0) == 0 || line.rfind("SigBlk:", 0) == 0) f << line << "\n";
  // Seven arguments, argument 0 included, exit as 7.
  return argc;
}
