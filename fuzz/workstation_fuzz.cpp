// The workstation file: any text is understood or refused with its reason.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/workstation/workstation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  workstation::Config cfg;
  std::string err;
  const bool ok = workstation::parseConfig(text, "NET.CFG", &cfg, &err);
  fuzz::check(ok || err.starts_with("NET.CFG:"), "a refusal names the file and line");
  return 0;
}
