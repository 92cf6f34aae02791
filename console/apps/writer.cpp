#include "console/apps/writer.h"

#include <chrono>
#include <thread>

#include "console/state.h"
#include "console/stats/quit.h"
#include "console/stats/selection.h"
#include "console/ui/dialogs.h"
#include "netware/netware.h"
#include "platform/dos/dos.h"

namespace console::apps {

std::string WrappedBatchName;

namespace {

constexpr const char* kContinue = "Press a key to continue...";

// A wrapper holds its spec file open only while it reads it: a file in use
// is tried again for up to two seconds before the attributes count as not set.
constexpr int kInUseTries = 200;
constexpr auto kInUsePause = std::chrono::milliseconds(10);

uint16_t setNetWareAttributes(const std::string& dosPath, uint8_t attributes) {
  dos::Location loc;
  std::string err;
  if (!dos::resolve(dosPath, &loc, &err) || !loc.network) return netware::kInvalidPath;
  // The result is not looked at: without a connection the request fails.
  uint16_t connection = 0;
  netware::serverConnection(loc.server, &connection);
  const std::string netPath = loc.volume + ":\\" + loc.volumeDir;
  return netware::setFileAttributes(connection, 0, netPath, dos::AttrHidden, attributes);
}

constexpr const char* kCannotUpdate = "Cannot update GSS file.";

// The new text whole under a unique name in dir; false leaves nothing behind.
bool writeTempFile(const std::string& dir, const std::string& text, std::string* tempPath) {
  dos::File file;
  std::string name, err;
  if (!dos::createUniqueFile(dir, "$$$", 0, dos::OpenWrite, &file, &name, &err)) return false;
  *tempPath = dir + name;
  const bool written = file.write(text.data(), static_cast<int>(text.size())) ==
                       static_cast<int>(text.size());
  if (file.close() && written) return true;
  dos::removeFile(*tempPath, &err);
  return false;
}

bool fileExists(const std::string& path) {
  dos::File file;
  std::string err;
  return file.open(path, dos::OpenRead, &err);
}

std::string withBackslash(const std::string& dir) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) return dir;
  return dir + "\\";
}

}  // namespace

std::string meteringSpecText(const MeteringSpec& spec, const std::string& logDirectory,
                             const std::string& logFileName, const std::string& name) {
  const bool batch = spec.fileName.find(".BAT") != std::string::npos;
  std::string text = "[MESSAGES]\n";
  if (!spec.startMessage.empty()) text += "START " + spec.startMessage + "\n";
  text += "[GENERAL]\n";
  text += batch ? "OS BAT\n" : spec.osType == OsType::Windows ? "OS WINDOWS\n" : "OS DOS\n";
  if (!spec.version.empty()) text += "VERSION " + spec.version + "\n";
  text += "DESCRIPTION " + spec.description + "\n";
  if (spec.logging) {
    text += "LOGFILE " + logFileName + "\n";
    text += "LOGPATH " + logDirectory + "\n";
  }
  text += "NAME " + name + "\n\n";
  return text;
}

int writeMeteringSpec(const MeteringSpec& spec, std::string* failure) {
  const bool batch = spec.fileName.find(".BAT") != std::string::npos;
  const std::string path = specFilePath(spec.directory, spec.fileName);
  // Read on every save, logging or not; ends the console when unusable.
  std::string logDirectory, logFileName;
  if (!stats::lookupLogLocation(CurrentVolumePath, &logDirectory, &logFileName, failure)) return 0;

  const std::string text =
      meteringSpecText(spec, logDirectory, logFileName, batch ? WrappedBatchName : spec.fileName);
  std::string tempPath, err;
  if (!writeTempFile(withBackslash(spec.directory), text, &tempPath)) {
    *failure = kCannotUpdate;
    return 0;
  }
  // The old file is read-only: it can be replaced only once that is cleared.
  // One with other links is replaced as it is: its attributes are its other
  // names' too, which may lie outside the volume.
  if (fileExists(path) && !dos::hasOtherLinks(path)) flagFile(path, kFlagNone);
  if (!dos::replaceFile(tempPath, path, &err)) {
    dos::removeFile(tempPath, &err);
    *failure = kCannotUpdate;
    return 0;
  }
  flagFile(path, kFlagHiddenReadOnlyShareable);
  return 1;
}

int flagFile(const std::string& dosPath, uint8_t attributes) {
  for (int attempt = 1;; ++attempt) {
    const uint16_t result = setNetWareAttributes(dosPath, attributes);
    if (result == 0) return 1;
    if (result != netware::kFileInUse || attempt == kInUseTries) break;
    std::this_thread::sleep_for(kInUsePause);
  }
  ui::MessageBox("Error trying to flag file.", kContinue);
  return 0;
}

}  // namespace console::apps
