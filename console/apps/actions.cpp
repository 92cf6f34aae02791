/*
 * Runs the two menu actions as sequences of picker, editor and wrapper calls. Editing keeps the
 * picker's object until the editor is released.
 */
#include "console/apps/actions.h"

#include "console/apps/editor.h"
#include "console/apps/picker.h"
#include "console/apps/wrap.h"
#include "console/stats/quit.h"

namespace console::apps {

int editSpecFile() {
  std::unique_ptr<FilePicker> picker = openFilePicker();
  if (!picker) return 0;
  showFilePicker(*picker);
  const PickedFile picked = runFilePicker(*picker);
  hideFilePicker(*picker);
  // Leaving without a full choice still has to release the picker, already hidden by now.
  if (picked.name.empty() || picked.directory.empty()) {
    releaseFilePicker(std::move(picker));
    return 0;
  }
  std::unique_ptr<SpecEditorForm> form = openSpecEditor(picked.directory, picked.name);
  // A form cancelled on opening is never drawn, run or closed, only released, and the result is
  // still 1.
  if (!form->editCancelled) {
    drawSpecEditor(*form);
    std::string failure;
    // A failed save ends the console, the editor left on screen under its message.
    if (!runSpecEditor(*form, &failure)) return stats::endConsole(failure, "Press a key to quit Meridox...");
    closeSpecEditor(*form);
  }
  releaseSpecEditor(std::move(form));
  releaseFilePicker(std::move(picker));
  return 1;
}

// Does nothing unless both name and directory were picked.
int wrapApplication() {
  const PickedFile picked = pickProgramFile();
  if (!picked.name.empty() && !picked.directory.empty()) wrapFile(picked.directory, picked.name);
  return 0;
}

}  // namespace console::apps
