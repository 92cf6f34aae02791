#include "console/apps/picker.h"

std::unique_ptr<FilePicker> openFilePicker() { return std::make_unique<FilePicker>(); }
void showFilePicker(FilePicker&) {}
PickedFile runFilePicker(FilePicker&) { return {}; }
void hideFilePicker(FilePicker&) {}
void releaseFilePicker(std::unique_ptr<FilePicker>) {}
PickedFile pickProgramFile() { return {}; }
void buildDirectoryTree(FilePicker&) {}
void drawDirectoryTree(FilePicker&, int) {}
std::string pathUpToEntry(const FilePicker&, int) { return {}; }
std::optional<StringList> listProgramFiles(const std::string&) { return std::nullopt; }
void chooseDrive() {}
