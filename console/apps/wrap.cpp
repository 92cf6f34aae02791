#include "console/apps/wrap.h"

#include <filesystem>
#include <memory>
#include <new>

#include "common/spec.h"
#include "console/apps/writer.h"
#include "console/state.h"
#include "console/ui/dialogs.h"
#include "platform/dos/dos.h"

namespace console::apps {

namespace {

constexpr const char* kContinue = "Press a key to continue...";
constexpr size_t kBatchNameCapacity = 19;
constexpr int kCopyBufferSize = 8000;

bool exists(const std::string& path) {
  dos::File file;
  std::string err;
  return file.open(path, dos::OpenRead | dos::OpenBinary, &err);
}

// The same host directory, whichever drive or form names it.
bool sameDirectory(const std::string& a, const std::string& b) {
  dos::Location la, lb;
  std::string err;
  if (!dos::resolve(a, &la, &err) || !dos::resolve(b, &lb, &err)) return false;
  std::error_code ec;
  return std::filesystem::equivalent(la.host, lb.host, ec);
}

std::string withSeparator(std::string dir) {
  if (dir.empty() || (dir.back() != '\\' && dir.back() != '/')) dir += '\\';
  return dir;
}

// N without its last three characters: WP.EXE gives WP.
std::string stem(const std::string& name) { return name.substr(0, name.size() < 3 ? 0 : name.size() - 3); }

// The file names of one wrap (directory D, file name N, batch name B).
struct WrapNames {
  std::string application;  // D + N
  std::string spec;
  std::string wrappedMark;  // exists once the application is wrapped
  std::string wrapperCopy;  // D + KAVO.EXE or D + LUMA.EXE
  std::string renamed;      // the application's new name
  std::string wrapper;      // D + N3 + "EXE"
  std::string batchFile;    // D + N3 + "BAT", batch applications only
};

WrapNames namesFor(const std::string& d, const std::string& n, bool batch, const std::string& b) {
  WrapNames names;
  names.application = d + n;
  names.spec = specFilePath(d, n);
  names.wrappedMark = batch ? d + b : d + stem(n) + "@@@";
  names.renamed = batch ? d + stem(b) + "BAT" : d + stem(n) + "@@@";
  names.wrapper = d + stem(n) + "EXE";
  if (batch) names.batchFile = d + stem(n) + "BAT";
  return names;
}

// B names the application's batch file once wrapped: a BAT name, for the
// wrapper runs it under that name, and not N itself, which the new batch
// file takes (the wrap would read as done, or overwrite it).
bool validBatchName(const std::string& b, const std::string& n) {
  return b.size() > 4 && b.ends_with(".BAT") && dos::isValidName(b) && b != n;
}

// What the wrap has done so far, to be taken back when a later step fails.
class WrapSteps {
 public:
  explicit WrapSteps(const WrapNames& names) : names_(names) {
    std::string err;
    if (!dos::getAttributes(names.application, &oldAttributes_, &err)) oldAttributes_ = kFlagNone;
    copyExisted_ = exists(names.wrapperCopy);
  }

  void copied() { copied_ = true; }
  void cleared() { cleared_ = true; }
  void renamed() { renamed_ = true; }
  void madeBatchFile() { batchFile_ = true; }

  // Back to the directory as it was: no new batch file, the application
  // under its own name with its old attributes, no stray wrapper copy.
  void undo() {
    std::string err;
    if (batchFile_) dos::removeFile(names_.batchFile, &err);
    if (renamed_) {
      flagFile(names_.renamed, kFlagNone);
      dos::renameFile(names_.renamed, names_.application, &err);
    }
    if (cleared_) flagFile(names_.application, oldAttributes_);
    if (copied_ && !copyExisted_) dos::removeFile(names_.wrapperCopy, &err);
  }

 private:
  const WrapNames& names_;
  uint8_t oldAttributes_ = kFlagNone;
  bool copyExisted_ = false;
  bool copied_ = false;
  bool cleared_ = false;
  bool renamed_ = false;
  bool batchFile_ = false;
};

WrapOutcome failed(WrapSteps& steps, WrapOutcome outcome) {
  steps.undo();
  return outcome;
}

// The one line of the new batch file calls the wrapper by its bare name and
// hands on the user's arguments, as many as a batch file has.
bool writeBatchFile(const WrapNames& names, const std::string& wrapperName, dos::File* file) {
  std::string err;
  if (!file->open(names.batchFile, dos::OpenWrite | dos::OpenCreate | dos::OpenNew, &err)) return false;
  const std::string line = "@" + wrapperName + " %1 %2 %3 %4 %5 %6 %7 %8 %9\n";
  return file->write(line.data(), static_cast<int>(line.size())) == static_cast<int>(line.size());
}

// From the copy of the wrapper on: copy, rename, flag; a failed step takes
// back what the earlier ones did.
WrapOutcome install(const WrapNames& names, const std::string& wrapperName, const std::string& n, bool batch) {
  WrapSteps steps(names);
  const std::string source = withSeparator(StartDirectory) + wrapperName;
  if (copyFile(names.wrapperCopy, source) != Copied) return WrapOutcome::CannotCopyWrapper;
  steps.copied();

  std::string err;
  if (flagFile(names.application, kFlagNone)) steps.cleared();
  if (!dos::renameFile(names.application, names.renamed, &err))
    return failed(steps, WrapOutcome::CannotRenameApplication);
  steps.renamed();
  flagFile(names.renamed, kFlagHiddenReadOnlyShareable);

  if (!batch) {
    if (!dos::renameFile(names.wrapperCopy, names.wrapper, &err)) return failed(steps, WrapOutcome::CannotRenameWrapper);
    flagFile(names.wrapper, kFlagReadOnlyShareable);
    return WrapOutcome::Wrapped;
  }

  dos::File batchFile;
  const bool made = writeBatchFile(names, stem(n) + "EXE", &batchFile);
  if (batchFile.isOpen()) steps.madeBatchFile();
  if (!made || !batchFile.close()) {
    batchFile.close();
    return failed(steps, WrapOutcome::CannotMakeBatchFile);
  }
  if (!dos::renameFile(names.wrapperCopy, names.wrapper, &err)) return failed(steps, WrapOutcome::CannotRenameWrapper);
  flagFile(names.wrapper, kFlagHiddenReadOnlyShareable);
  flagFile(names.batchFile, kFlagReadOnlyShareable);
  return WrapOutcome::Wrapped;
}

WrapOutcome wrapSteps(const std::string& d, const std::string& n) {
  if (sameDirectory(d, StartDirectory)) return WrapOutcome::InConsoleDirectory;
  // The names a wrap makes are looked up in one reading of a crowded
  // directory rather than one each.
  dos::DirReading reading(d);
  const bool batch = n.find(".BAT") != std::string::npos;
  std::string b;
  dos::File spec;
  std::string err;
  if (batch) {
    if (!spec.open(specFilePath(d, n), dos::OpenRead, &err)) return WrapOutcome::NoSpecFile;
    readSpecBatchName(spec, &b, kBatchNameCapacity);
    spec.close();
    if (!validBatchName(b, n)) return WrapOutcome::NoBatchName;
  }
  WrapNames names = namesFor(d, n, batch, b);
  if (exists(names.wrappedMark)) return WrapOutcome::AlreadyWrapped;

  if (!spec.open(names.spec, dos::OpenRead, &err)) return WrapOutcome::NoSpecFile;
  const SpecOsType os = readSpecOsType(spec);
  spec.close();
  if (os == SpecOsType::NoOsLine) return WrapOutcome::NoOsLine;
  const std::string wrapperName = os == SpecOsType::Windows ? "LUMA.EXE" : "KAVO.EXE";
  names.wrapperCopy = d + wrapperName;
  return install(names, wrapperName, n, batch);
}

}  // namespace

const char* wrapOutcomeMessage(WrapOutcome outcome) {
  switch (outcome) {
    case WrapOutcome::Wrapped: return "";
    case WrapOutcome::InConsoleDirectory: return "Cannot wrap an application in Meridox's own directory.";
    case WrapOutcome::NoSpecFile: return "Cannot find associated GSS file.";
    case WrapOutcome::NoBatchName: return "GSS file has no usable wrapped BAT name; edit and save it first.";
    case WrapOutcome::AlreadyWrapped: return "Application seems to be already wrapped.";
    case WrapOutcome::NoOsLine: return "Cannot determine application type from GSS file.";
    case WrapOutcome::CannotCopyWrapper: return "Cannot copy the wrapper program.";
    case WrapOutcome::CannotRenameApplication: return "Cannot rename the application.";
    case WrapOutcome::CannotRenameWrapper: return "Cannot rename the wrapper to the application name.";
    case WrapOutcome::CannotMakeBatchFile: return "Cannot make new BAT file.";
  }
  return "";
}

WrapOutcome wrapFile(const std::string& directory, const std::string& fileName) {
  const WrapOutcome outcome = wrapSteps(withSeparator(directory), fileName);
  if (outcome != WrapOutcome::Wrapped) ui::MessageBox(wrapOutcomeMessage(outcome), kContinue);
  return outcome;
}

CopyResult copyFile(const std::string& destination, const std::string& source) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kCopyBufferSize]);
  if (!buffer) return CopyCannotStart;
  dos::File in, out;
  std::string err;
  if (!in.open(source, dos::OpenRead | dos::OpenBinary, &err)) return CopyCannotStart;
  if (!out.open(destination, dos::OpenWrite | dos::OpenCreate | dos::OpenTruncate | dos::OpenBinary, &err))
    return CopyCannotStart;
  dos::setAttributes(destination, dos::AttrNormal, &err);
  bool whole = true;
  for (;;) {
    const int got = in.read(buffer.get(), kCopyBufferSize);
    if (got == 0) break;
    if (got < 0 || out.write(buffer.get(), got) != got) {
      whole = false;
      break;
    }
  }
  in.close();
  if (!out.close()) whole = false;
  if (whole) return Copied;
  dos::removeFile(destination, &err);
  return CopyFailed;
}

}  // namespace console::apps
