// The five readers of the metering spec file, on the same file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/spec.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos/dos.h"

// Runs the readers one after another on a single open file. Each reads from the current position,
// so the rewind between them is what gives every reader the whole text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::volumeFile("APPS/FUZZ.GSS", data, size);
  dos::File file;
  std::string err;
  fuzz::check(file.open(path, dos::OpenRead, &err), "the spec file opens");

  WrapperSpec wrapper;
  readWrapperSpec(file, &wrapper);
  // An empty directory is accepted, as the input need not set one.
  fuzz::check(wrapper.logDirectory.empty() || wrapper.logDirectory.back() == '\\' ||
                  wrapper.logDirectory.back() == '/',
              "LOGPATH ends in a separator");
  fuzz::check(file.rewind(), "rewind");
  std::string batch;
  readSpecBatchName(file, &batch, kSpecReadMax);
  fuzz::check(batch.size() <= kSpecReadMax, "NAME within its capacity");
  fuzz::check(file.rewind(), "rewind");
  readSpecOsType(file);
  fuzz::check(file.rewind(), "rewind");
  MeteringSpec spec;
  readEditorSpec(file, &spec);
  fuzz::check(file.rewind(), "rewind");
  int lines = 0;
  readSpecDescription(file, [&lines] { ++lines; });
  // Needs no file: up to 20 raw input bytes serve as the name, and the resulting path is not
  // examined.
  specFilePath("F:\\APPS", std::string(reinterpret_cast<const char*>(data), size < 20 ? size : 20));
  return 0;
}
