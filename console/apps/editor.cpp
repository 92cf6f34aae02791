#include "console/apps/editor.h"

#include "common/ascii.h"
#include "common/spec.h"
#include "console/apps/writer.h"
#include "console/ui/dialogs.h"
#include "console/ui/keys.h"
#include "platform/dos/dos.h"

namespace console::apps {

namespace {

constexpr const char* kContinue = "Press a key to continue...";
constexpr int kBatchNameMax = 8;
constexpr size_t kBottomLineMax = 63;

bool isBatchName(const std::string& fileName) { return fileName.find(".BAT") != std::string::npos; }

bool openForReading(const std::string& path, dos::File* file) {
  std::string err;
  return file->open(path, dos::OpenRead, &err);
}

// A wrapped batch name the wrap can use: a BAT file name other than the
// application's own, which the new one-line batch file takes.
bool usableBatchName(const std::string& name, const std::string& fileName) {
  return name.ends_with(".BAT") && dos::isValidName(name) && name != ascii::upper(fileName);
}

// The batch name a new batch application's spec file will record; false
// (after a message when one is due) when none was given. A name that is no
// DOS file name (A*B, A\B) or is the application's own is refused too: the
// wrap could not use it.
bool takeAskedBatchName(const std::string& fileName) {
  std::optional<std::string> name = askWrappedBatchName();
  if (!name) return false;
  if (name->empty() || name->find_first_of(". ") != std::string::npos ||
      !usableBatchName(*name + ".BAT", fileName)) {
    ui::MessageBox("Invalid BAT name.", kContinue);
    return false;
  }
  WrappedBatchName = *name + ".BAT";
  return true;
}

// A spec file that gives no NAME would be saved with whatever batch name
// an earlier edit left behind, and one that names the application itself
// cannot be wrapped: either is asked for as for a new file.
bool settleBatchName(const std::string& specPath, const std::string& fileName) {
  dos::File file;
  if (openForReading(specPath, &file)) {
    std::string name;
    readSpecBatchName(file, &name, kWrappedBatchNameMax);
    file.close();
    if (!name.empty() && usableBatchName(name, fileName)) {
      WrappedBatchName = name;
      return true;
    }
  }
  return takeAskedBatchName(fileName);
}

// The fields with the spec file's values; a new application (no spec
// file) starts with LOGGING OFF and the other starting values.
void createFields(SpecEditorForm& form) {
  MeteringSpec spec;  // logging off
  dos::File file;
  if (openForReading(specFilePath(form.directory, form.fileName), &file)) {
    readEditorSpec(file, &spec);
    file.close();
  }
  form.description.emplace(ui::ScreenPoint(24, 3), spec.description, "DESCRIPTION",
                           static_cast<int>(kEditorDescriptionMax));
  form.version.emplace(ui::ScreenPoint(24, 4), spec.version, "VERSION", static_cast<int>(kEditorVersionMax));
  form.osType.emplace(ui::ScreenPoint(24, 5), "DOS", "WINDOWS 3.X", "OS TYPE",
                      spec.osType == OsType::Windows ? 1 : 0);
  form.logging.emplace(ui::ScreenPoint(24, 11), "ON", "OFF", "LOGGING", spec.logging ? 0 : 1);
  form.startMessage.emplace(ui::ScreenPoint(24, 20), spec.startMessage, "START MESSAGE",
                            static_cast<int>(kEditorStartMessageMax));
}

MeteringSpec specOfForm(const SpecEditorForm& form) {
  MeteringSpec spec;
  spec.directory = form.directory;
  spec.fileName = form.fileName;
  spec.description = form.description->text();
  spec.version = form.version->text();
  spec.osType = form.osType->value() == 1 ? OsType::Windows : OsType::Dos;
  spec.logging = form.logging->value() == 0;
  spec.startMessage = form.startMessage->text();
  return spec;
}

// Edits the current field; the key that left it.
int editCurrentField(SpecEditorForm& form) {
  switch (form.currentField) {
    case FieldDescription: return form.description->edit(nullptr);
    case FieldVersion: return form.version->edit(nullptr);
    case FieldOsType: return form.osType->edit();
    case FieldLogging: return form.logging->edit();
    default: return form.startMessage->edit(nullptr);
  }
}

}  // namespace

std::unique_ptr<SpecEditorForm> openSpecEditor(const std::string& directory, const std::string& fileName) {
  auto form = std::make_unique<SpecEditorForm>();
  form->under.save(ui::Screen, form->rect);
  form->canvas.save(ui::Screen, form->rect);
  form->directory = directory;
  if (form->directory.empty() || form->directory.back() != '\\') form->directory += '\\';
  form->fileName = fileName;
  if (isBatchName(fileName) && !settleBatchName(specFilePath(form->directory, fileName), fileName)) {
    form->editCancelled = true;
    return form;
  }
  createFields(*form);
  return form;
}

std::optional<std::string> askWrappedBatchName() {
  const ui::ScreenRect area(21, 8, 58, 14);
  const ui::ScreenPoint at(area.left, area.top);
  ui::ScreenSave under;
  ui::ScreenSave canvas;
  under.save(ui::Screen, area);
  canvas.save(ui::Screen, area);
  ui::paintAttr(canvas, ui::ScreenRect(1, 1, 37, 6), 0x07);
  ui::fillRect(canvas, ui::ScreenRect(0, 0, 36, 5), ' ', 0x70);
  ui::drawFrame(canvas, ui::ScreenRect(0, 0, 36, 5), ui::SingleBorder, 0x70);
  canvas.restore(ui::Screen, at);

  ui::InputField field({44, 10}, "", "WRAPPED BATCH NAME", kBatchNameMax);
  int key = 0;
  do {
    key = field.edit(nullptr);
  } while (key != key::kEnter && key != key::kEsc);
  under.restore(ui::Screen, at);
  if (key == key::kEsc) return std::nullopt;
  return ascii::upper(field.text());
}

void drawSpecEditor(SpecEditorForm& form) {
  ui::ScreenSave& canvas = form.canvas;
  ui::paintAttr(canvas, ui::ScreenRect(1, 1, 68, 24), 0x07);
  ui::fillRect(canvas, ui::ScreenRect(0, 0, 67, 23), ' ', 0x70);
  ui::drawFrame(canvas, ui::ScreenRect(0, 0, 67, 23), ui::SingleBorder, 0x70);
  const int titleColumn = 34 - static_cast<int>(form.fileName.size()) / 2;
  ui::putText(canvas, {titleColumn, 0}, " " + form.fileName + " ", 0x70);
  std::string bottom = " " + form.directory + " ";
  if (bottom.size() > kBottomLineMax) {
    bottom.resize(kBottomLineMax);
    bottom.back() = ' ';
  }
  ui::putText(canvas, {1, 22}, bottom, 0x70);
  canvas.restore(ui::Screen, {form.rect.left, form.rect.top});

  form.description->draw();
  form.version->draw();
  form.startMessage->draw();
  form.osType->draw();
  form.logging->draw();
}

bool runSpecEditor(SpecEditorForm& form, std::string* failure) {
  const int last = form.fieldCount - 1;
  for (;;) {
    if (form.currentField < 0) form.currentField = last;
    if (form.currentField > last) form.currentField = 0;
    const int key = editCurrentField(form);
    if (key == key::kEsc) return true;
    if (key == key::kShiftTab) {
      --form.currentField;
    } else if (key == key::kTab) {
      ++form.currentField;
    } else if (key == key::kEnter) {
      if (form.currentField != last) {
        ++form.currentField;
        continue;
      }
      return ui::ConfirmBox("SAVE IT? ", 0) != 0 || writeMeteringSpec(specOfForm(form), failure) == 1;
    }
  }
}

void closeSpecEditor(SpecEditorForm& form) { form.under.restore(ui::Screen, {form.rect.left, form.rect.top}); }

void releaseSpecEditor(std::unique_ptr<SpecEditorForm> form) {
  if (!form) return;
  form->canvas.release();
  form->under.release();
}

}  // namespace console::apps
