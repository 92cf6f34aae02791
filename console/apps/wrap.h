// The wrap installer behind WRAP APPLICATION...: the metering wrapper takes
// the application's name, the real program a new one. A wrap is complete,
// or the directory is left as it was.
#pragma once

#include <string>

namespace console::apps {

enum class WrapOutcome {
  Wrapped,
  InConsoleDirectory,  // would move the console's own wrapper away
  NoSpecFile,
  NoBatchName,         // a batch application's spec file gives no NAME
  AlreadyWrapped,
  NoOsLine,
  CannotCopyWrapper,
  CannotRenameApplication,
  CannotRenameWrapper,
  CannotMakeBatchFile,
};

// The first line of the message the outcome shows; empty for Wrapped.
const char* wrapOutcomeMessage(WrapOutcome outcome);

// Wraps directory + fileName (directory ends in a backslash) and shows the
// outcome's message. Every step that failed is taken back first.
WrapOutcome wrapFile(const std::string& directory, const std::string& fileName);

enum CopyResult {
  Copied = 0,
  CopyCannotStart = 1,  // the source cannot be opened or the destination created
  CopyFailed = 2,       // a read or a write fell short; the partial copy is removed
};
CopyResult copyFile(const std::string& destination, const std::string& source);

}  // namespace console::apps
