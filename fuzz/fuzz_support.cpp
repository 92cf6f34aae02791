/*
 * Builds a throwaway directory tree with a workstation file describing it, and hands both to the
 * fuzz targets. The first call of network() does the building, and volumeFile calls it too, so a
 * target needs no setup step. The tree then stays for the whole process, and files written by one
 * input are still there for the next.
 */
#include "fuzz/fuzz_support.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/dos/dos.h"
#include "platform/workstation/workstation.h"

namespace fuzz {
namespace {

namespace fs = std::filesystem;

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string g_root;

// Runs at normal exit and takes no arguments, hence the global path. abort skips exit handlers, so
// after a failed check the tree remains on disk.
void removeScratch() {
  std::error_code ec;
  if (!g_root.empty()) fs::remove_all(g_root, ec);
}

Network make() {
  Network n;
  std::string tmpl = (fs::temp_directory_path() / "meter-fuzz-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so tmpl holds the real name afterwards.
  check(::mkdtemp(tmpl.data()) != nullptr, "cannot make a scratch directory");
  n.root = tmpl;
  g_root = n.root;
  std::atexit(removeScratch);
  n.volume = n.root + "/sys";
  n.local = n.root + "/local";
  n.outside = n.root + "/outside";
  for (const char* d : {"sys/APPS", "sys/LOGS", "sys/METER", "local", "outside"})
    fs::create_directories(n.root + "/" + d);
  write(n.outside + "/SECRET.TXT", "secret\r\n");
  write(n.volume + "/APPS/WP.EXE", "x");
  fs::create_symlink(n.outside, n.volume + "/METER/OUT");
  // A relative link is followed from its own directory, LOGS, so two steps up lead to the scratch
  // root.
  fs::create_symlink("../../outside/SECRET.TXT", n.volume + "/LOGS/SECRET");
  fs::create_symlink("APPS", n.volume + "/INDIR");
  const std::string cfg = n.root + "/NET.CFG";
  write(cfg, "SERVER SERVER1 3.12 LOGIN USER1\nVOLUME SERVER1\\SYS: " + n.volume +
                 "\nMAP F: SERVER1\\SYS:APPS\nMAP C: " + n.local + "\nPRINTER LPT1 " + n.root +
                 "/lpt1.txt\n");
  ::setenv("NET_CFG", cfg.c_str(), 1);
  check(::chdir(n.volume.c_str()) == 0, "cannot enter the volume");
  workstation::reset();
  dos::resetState();
  return n;
}

}  // namespace

const Network& network() {
  static const Network n = make();
  return n;
}

std::string volumeFile(const std::string& name, const uint8_t* data, size_t size) {
  // No directories are created here, so name must lie in an existing one: "LOGS/X" is written
  // below the volume and returned as F:\LOGS\X.
  write(network().volume + "/" + name, std::string(reinterpret_cast<const char*>(data), size));
  std::string dos = "F:\\" + name;
  for (char& c : dos) {
    if (c == '/') c = '\\';
  }
  return dos;
}

void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "property failed: %s\n", what);
  std::abort();
}

}  // namespace fuzz
