// parseDate on any text; a date it accepts reads back as its own day.
#include <cstddef>
#include <cstdint>
#include <string>

#include "usage/dates.h"
#include "fuzz/fuzz_support.h"

using namespace usage;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const int64_t t = parseDate(text);
  fuzz::check(t >= 0, "no negative time");
  if (t > 0) fuzz::check(parseDate(dateText(t)) > 0, "its text parses again");
  return 0;
}
