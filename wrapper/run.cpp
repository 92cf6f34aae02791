#include "wrapper/run.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common/spec.h"
#include "netware/netware.h"
#include "platform/dos/dos.h"
#include "platform/spawn/spawn.h"
#include "platform/terminal/cp437.h"
#include "platform/workstation/workstation.h"
#include "wrapper/progpath.h"
#include "wrapper/screen.h"
#include "wrapper/usagelog.h"

namespace kavo {

namespace {

constexpr int kMessageRow = 12;
constexpr int kSwapTypeSelection = 3;  // XMS and EMS, no raw extended memory

void survive(int) {}

// Until the record is written, Ctrl+C, a hang-up or a broken pipe must not
// end the wrapper: a handler (not SIG_IGN) so the child still starts with
// the default dispositions.
void surviveSignals() {
  struct sigaction act = {};
  act.sa_handler = survive;
  act.sa_flags = SA_RESTART;
  sigemptyset(&act.sa_mask);
  const std::vector<int> caught = {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE};
  for (int sig : caught) sigaction(sig, &act, nullptr);
  // The program starts with these at their defaults, and every other
  // signal as the wrapper found it.
  spawn::setCaughtSignals(caught);
}

void showAt(TextScreen& screen, int column, const std::string& text) {
  screen.clear();
  screen.moveTo(column, kMessageRow);
  screen.print(text + "\n");
}

// The text is code page 437, one cell a byte, shown as the console shows it.
void showCentred(TextScreen& screen, const std::string& text) {
  screen.clear();
  const int column = centredColumn(text.size());
  if (column >= 1) screen.moveTo(column, kMessageRow);
  screen.print(terminal::cp437TextToUtf8(text) + "\n");
}

std::string workingDirectory() {
  std::string dir(4096, '\0');
  if (getcwd(dir.data(), dir.size()) == nullptr) return "/";
  dir.resize(dir.find('\0'));
  return dir;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v ? v : fallback;
}

bool hasServer() {
  const workstation::Config* ws = workstation::current();
  return ws != nullptr && !ws->servers.empty();
}

void showNoConnection(TextScreen& screen) {
  showAt(screen, 19, kNoConnectionText);
  if (!netware::initError().empty()) screen.print(netware::initError() + "\n");
}

// The program's DOS path, or an exit code after a message.
bool findProgramPath(TextScreen& screen, const std::string& argv0, std::string* programPath,
                     int* exitCode) {
  std::string host;
  // An absolute name needs no working directory to be made absolute.
  const std::string cwd = argv0.starts_with('/') ? std::string() : workingDirectory();
  if (programHostPath(argv0, envOr("PATH", ""), cwd, &host) &&
      dos::dosPathOfHost(host, programPath)) {
    return true;
  }
  if (!hasServer()) {
    showNoConnection(screen);
  } else {
    showCentred(screen, kNoDosPathText);
  }
  *exitCode = kExitFailure;
  return false;
}

bool checkConnection(TextScreen& screen, const std::string& programPath) {
  uint16_t handle = 0;
  if (netware::pathConnection(programPath, &handle) == netware::kNoServerConnection) {
    showNoConnection(screen);
    return false;
  }
  if (handle == 0) {
    showAt(screen, 20, kLocalDriveText);
    return false;
  }
  usagelog::setProgramConnection(handle);
  return true;
}

bool readSpec(TextScreen& screen, const std::string& programPath, WrapperSpec* spec) {
  dos::File file;
  std::string err;
  if (!file.open(replaceExtension(programPath, "gss"), dos::OpenRead, &err)) {
    screen.print(std::string("\n") + kSpecOpenText + "\n");
    return false;
  }
  readWrapperSpec(file, spec);
  return true;
}

bool logEvent(TextScreen& screen, const std::string& programPath, const WrapperSpec& spec,
              usagelog::UsageEvent event) {
  const bool logging = !spec.logDirectory.empty() || !spec.logFileName.empty();
  if (!logging) return true;
  std::string message;
  if (usagelog::logUsageEvent(programPath, spec.logDirectory, spec.logFileName, event,
                              &message) == usagelog::LogStatus::Ok) {
    // The run itself went well; its exit code stays the program's.
    if (!message.empty()) std::fprintf(stderr, "%s\n", message.c_str());
    return true;
  }
  screen.print(std::string(kNoMemoryText) + "\n");
  return false;
}

void showStartMessage(TextScreen& screen, const std::string& message) {
  if (message.empty()) return;
  showCentred(screen, message);
  waitSeconds(kStartMessageSeconds);
}

void showLaunchFailure(TextScreen& screen, const std::string& text, int column) {
  screen.clear();
  screen.moveTo(column, kMessageRow);
  screen.print("\n" + text + "\n");
  waitSeconds(kStartMessageSeconds);
}

// The launch: the program's exit code, or -1 after the failure was shown.
int launch(TextScreen& screen, const std::vector<std::string>& argv,
           const std::string& programPath, const WrapperSpec& spec) {
  const std::string target = replaceExtension(programPath, "@@@");
  if (spec.appType != "BAT") {
    const int code = spawn::spawnv(spawn::P_WAIT, target, argv);
    if (code == -1) showLaunchFailure(screen, kTempText, 14);
    return code;
  }
  const std::string comspec = envOr("COMSPEC", "");
  if (comspec.empty()) {
    showLaunchFailure(screen, kNoComspecText, 1);
    return -1;
  }
  const size_t sep = target.find_last_of("\\/");
  const std::string dir = sep == std::string::npos ? "" : target.substr(0, sep + 1);
  const int code = spawn::spawnv(spawn::P_WAIT, comspec, batchArguments(argv, dir + spec.batchName));
  if (code == -1) showLaunchFailure(screen, kNoInterpreterText, 1);
  return code;
}

}  // namespace

int centredColumn(size_t length) { return 40 - static_cast<int>(length / 2); }

std::vector<std::string> batchArguments(const std::vector<std::string>& argv,
                                        const std::string& batchPath) {
  std::vector<std::string> args{argv.empty() ? std::string() : argv[0], "/e:1024", "/c",
                                batchPath};
  for (size_t i = 1; i < argv.size() && i <= kBatchArgumentsMax; ++i) args.push_back(argv[i]);
  return args;
}

int runWrapper(const std::vector<std::string>& argv) {
  surviveSignals();
  dos::keepPathKnowledge(true);  // one short pass: each path is looked up once
  TextScreen screen;
  netware::netInit();  // a missing client shows as no connection below
  spawn::init(nullptr, kSwapTypeSelection);

  int exitCode = kExitFailure;
  std::string programPath;
  if (!findProgramPath(screen, argv.empty() ? "" : argv[0], &programPath, &exitCode)) {
    return exitCode;
  }
  if (!checkConnection(screen, programPath)) return kExitFailure;
  WrapperSpec spec;
  if (!readSpec(screen, programPath, &spec)) return kExitFailure;
  if (!logEvent(screen, programPath, spec, usagelog::UsageEvent::Start)) return kExitNoMemory;
  showStartMessage(screen, spec.startMessage);

  const int code = launch(screen, argv, programPath, spec);
  if (code == -1) return kExitFailure;  // nothing ran, so nothing is recorded
  if (!logEvent(screen, programPath, spec, usagelog::UsageEvent::Completion)) return kExitNoMemory;
  return code;
}

}  // namespace kavo
