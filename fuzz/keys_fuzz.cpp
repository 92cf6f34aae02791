// The key decoder over any bytes: every call takes at least one byte and
// never more than there are, whether the sequence ends or the bytes run out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "platform/terminal/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  while (!rest.empty()) {
    size_t used = 0;
    int key = terminal::decodeKey(rest, &used);
    if (key == terminal::kKeyNeedMore) {
      key = terminal::resolvePending(rest, &used);
      fuzz::check(key != terminal::kKeyNeedMore, "no more bytes settle it");
    }
    fuzz::check(used >= 1 && used <= rest.size(), "one byte or more of what there is");
    rest.remove_prefix(used);
  }
  return 0;
}
