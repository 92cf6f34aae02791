// Text-mode reading of a usage log through the DOS layer, by read() with a
// large buffer and by readLine(), against a plain host read of the same file.
// DOS_BENCH_MB sets the log size (default 64).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/dos/dos.h"
#include "tests/support/scratch_network.h"

namespace {

// The scratch network and the log in it, both made by the constructor. Drive F: is mapped to sys,
// so the file written through its host path is also F:\LOGS\USAGE.LOG.
struct Log {
  scratchnet::Network net{"dosbench"};
  std::string host;
  int64_t bytes = 0;
  Log() {
    host = net.dir("sys/logs") + "/USAGE.LOG";
    net.configure("SERVER S1 3.12 LOGIN U\nVOLUME S1\\SYS: $ROOT/sys\nMAP F: S1\\SYS:\n");
    const char* mb = std::getenv("DOS_BENCH_MB");
    // The shift turns megabytes into bytes: 64 becomes 67,108,864. A value of 0, or text atoll
    // cannot parse, leaves the log empty.
    int64_t want = (mb ? std::atoll(mb) : 64) << 20;
    std::ofstream out(host, std::ios::binary);
    std::string chunk;
    // Adding i to 10000000 keeps the start time at ten digits, from 1710000000 to 1710009999.
    for (int i = 0; i < 10000; ++i)
      chunk += "C\t17" + std::to_string(10000000 + i) + "\t" + std::to_string(i % 977) +
               "\tUSER" + std::to_string(i % 40) + "\tF:\\APPS\\WP" + std::to_string(i % 13) + "  \r\n";
    // Whole chunks only, so the log ends on a complete line and may pass the wanted size by up to
    // one chunk.
    while (bytes < want) {
      out << chunk;
      bytes += static_cast<int64_t>(chunk.size());
    }
  }
};

// Written on the first call and kept until exit, so later calls reuse the same file.
Log& log() {
  static Log l;
  return l;
}

void BM_HostReadCountLines(benchmark::State& state) {
  std::vector<char> buf(1 << 20);
  for (auto _ : state) {
    int fd = open(log().host.c_str(), O_RDONLY);
    int64_t lines = 0;
    // Only line ends are counted, so a line split between two reads counts once. After the last
    // one memchr finds nothing and the next block is read.
    for (ssize_t n; (n = read(fd, buf.data(), buf.size())) > 0;)
      for (const char* p = buf.data(), *e = p + n;
           (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(e - p)))); ++p)
        ++lines;
    close(fd);
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * log().bytes);
}

void BM_DosTextRead(benchmark::State& state) {
  std::vector<char> buf(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    dos::File f;
    f.open("F:\\LOGS\\USAGE.LOG", dos::OpenRead, nullptr);
    int64_t total = 0;
    for (int n; (n = f.read(buf.data(), static_cast<int>(buf.size()))) > 0;) total += n;
    benchmark::DoNotOptimize(total);
  }
  // The size on the host, not total, so that all three benchmarks give their rates over the same
  // bytes.
  state.SetBytesProcessed(state.iterations() * log().bytes);
}

void BM_DosReadLine(benchmark::State& state) {
  std::string line;
  for (auto _ : state) {
    dos::File f;
    f.open("F:\\LOGS\\USAGE.LOG", dos::OpenRead, nullptr);
    int64_t lines = 0;
    while (f.readLine(&line, 1023)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
  state.SetBytesProcessed(state.iterations() * log().bytes);
}

BENCHMARK(BM_HostReadCountLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DosTextRead)->Arg(4096)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DosReadLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
