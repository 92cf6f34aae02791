// The metering spec editor behind EDIT GSS FILE...: a full-screen form of
// five fields over an application's spec file, saved on confirmation.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/ui/fields.h"
#include "console/ui/screen.h"

namespace console::apps {

struct SpecEditorForm {
  ui::ScreenRect rect{6, 1, 74, 25};  // shadow included
  ui::ScreenSave under;
  ui::ScreenSave canvas;
  // Created when loading ends with a form (editCancelled not set).
  std::optional<ui::InputField> description;
  std::optional<ui::InputField> version;
  std::optional<ui::InputField> startMessage;
  std::optional<ui::ToggleField> osType;   // 0 DOS, 1 WINDOWS 3.X
  std::optional<ui::ToggleField> logging;  // 0 ON, 1 OFF
  int currentField = 0;                    // in the tab order
  int fieldCount = 5;
  std::string directory;  // ends in a backslash
  std::string fileName;
  bool editCancelled = false;
};

// Tab order of the fields.
enum SpecEditorFieldIndex { FieldDescription, FieldVersion, FieldOsType, FieldLogging, FieldStartMessage };

// Loads the spec file of directory + fileName into a new form; not shown.
// For a batch application it first settles WrappedBatchName, asking for it
// when the spec file gives none.
std::unique_ptr<SpecEditorForm> openSpecEditor(const std::string& directory, const std::string& fileName);

// The name typed in the batch-name box, in capitals (possibly empty);
// nothing after Esc.
std::optional<std::string> askWrappedBatchName();

void drawSpecEditor(SpecEditorForm& form);
// Edits until the form is left: saved after YES to "SAVE IT? ", or not.
// False when the save failed so that the console cannot go on, with the
// first line of the message that ends it.
bool runSpecEditor(SpecEditorForm& form, std::string* failure);
// Puts back the screen under the form.
void closeSpecEditor(SpecEditorForm& form);
void releaseSpecEditor(std::unique_ptr<SpecEditorForm> form);

}  // namespace console::apps
