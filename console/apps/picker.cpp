/*
 * Lets the user walk a directory tree and choose a program file from it. The tree is a flat list
 * of text lines rebuilt from picker.path after each move: the drives entry, one line per path
 * component, then the subdirectories. Markers inside the lines tell the kinds apart, and paths are
 * put together again from the text behind them. Enter moves the tree and the DOS current directory
 * or drive along with it, while the Right arrow lists program files. The highlight lives in
 * runFilePicker, outside the picker, and has to be reset whenever the tree is rebuilt.
 */
#include "console/apps/picker.h"

#include <iterator>
#include <vector>

#include "console/state.h"
#include "console/ui/dialogs.h"
#include "console/ui/keys.h"
#include "netware/netware.h"
#include "platform/dos/dos.h"

namespace console::apps {

namespace {

constexpr const char* kContinue = "Press a key to continue...";
constexpr size_t kMaxPath = 255;
constexpr int kTreeRows = 15;
// One less than the rows shown, so a page keeps one entry in view: from entry 0, two PgDn in a
// long tree lead to entry 28 with entry 14, the former bottom line, now at the top.
constexpr int kPageSteps = 14;
constexpr uint8_t kTreeAttr = 0x71;
constexpr uint8_t kBarAttr = 0x1F;
constexpr uint8_t kWindowAttr = 0x17;
constexpr uint8_t kRightTriangle = 0x10;
constexpr int kPathColumn = 20;  // the path line below the tree area
constexpr int kPathRow = 20;

bool endsInSeparator(const std::string& s) {
  return !s.empty() && (s.back() == '\\' || s.back() == '/');
}

std::string withSeparator(const std::string& s) { return endsInSeparator(s) ? s : s + "\\"; }

// The current directory of the current drive, ending in a separator.
std::string currentDirectoryPath() {
  const std::string current = dos::currentPath().substr(0, kMaxPath);
  return current.empty() ? current : withSeparator(current);
}

// The directory a path names as DOS takes it: without its final separator,
// except for a drive root such as F:\.
std::string directoryOf(const std::string& path) {
  return path.size() == 3 ? path : path.substr(0, path.size() - 1);
}

// The text after an entry's marker; npos when it has none.
size_t afterMarker(const std::string& entry, char marker) {
  const size_t at = entry.find(marker);
  return at == std::string::npos ? at : at + 1;
}

// Both steps keep entry equal to picker.top + row; drawing relies on it, as it is given only the
// row.
struct Highlight {
  int entry = 0;  // index in the tree
  int row = 0;    // row in the tree area
};

bool stepUp(FilePicker& picker, Highlight& h) {
  if (h.entry == 0) return false;
  --h.entry;
  if (--h.row < 0) {
    --picker.top;
    h.row = 0;
  }
  return true;
}

// On the bottom row the window scrolls instead of the bar: from entry 14 on row 14, entry becomes
// 15, top 1 and row stays 14. False at the end of the tree is what stops the search in openEntry.
bool stepDown(FilePicker& picker, Highlight& h) {
  if (h.entry + 1 >= picker.tree.size()) return false;
  ++h.entry;
  if (++h.row > kTreeRows - 1) {
    ++picker.top;
    h.row = kTreeRows - 1;
  }
  return true;
}

// Enter: a drive chosen from the list, or a directory made current; the
// highlight lands on the first entry that contains the name entered.
void openEntry(FilePicker& picker, Highlight& h) {
  std::string name;
  if (h.entry == 0) {
    chooseDrive();
    // The path is read again even when no drive was chosen, so the tree then shows the current
    // directory.
    picker.path = currentDirectoryPath();
  } else {
    const std::string& entry = picker.tree[h.entry];
    size_t from = afterMarker(entry, SubdirMarker);
    if (from == std::string::npos) from = afterMarker(entry, PathMarker);
    name = entry.substr(from);
    picker.path = pathUpToEntry(picker, h.entry).substr(0, kMaxPath);
    std::string err;
    dos::changeDirectory(directoryOf(picker.path), &err);  // on failure the tree still moves
  }
  buildDirectoryTree(picker);
  // The rebuilt tree starts with top at 0, and the highlight has to start there too. After a drive
  // choice name is empty and the bar stays on the drives entry.
  h = Highlight();
  if (!name.empty())
    while (picker.tree[h.entry].find(name) == std::string::npos && stepDown(picker, h)) {
    }
  drawDirectoryTree(picker, h.row);
}

// The directory whose program files the Right arrow lists, or none.
std::optional<std::string> listedDirectory(const FilePicker& picker, int entry) {
  const std::string& text = picker.tree[entry];
  if (size_t from = afterMarker(text, SubdirMarker); from != std::string::npos)
    return picker.path + text.substr(from);
  // Of the path entries only the last one, whose path equals picker.path, lists its files. On a
  // parent directory or the drives entry the Right arrow does nothing.
  if (afterMarker(text, PathMarker) != std::string::npos && pathUpToEntry(picker, entry) == picker.path)
    return directoryOf(picker.path);
  return std::nullopt;
}

// Right arrow: the program files of a directory beside the highlighted
// entry; the chosen one, or none.
std::optional<PickedFile> listEntry(FilePicker& picker, const Highlight& h) {
  const std::optional<std::string> dir = listedDirectory(picker, h.entry);
  if (!dir) return std::nullopt;
  std::optional<ui::StringList> files = listProgramFiles(*dir);
  if (!files) return std::nullopt;
  const int b = static_cast<int>(picker.tree[h.entry].size());
  const int r = h.row;
  // Up to row 10 the list hangs down from the entry; below that it is moved up. Its bottom edge is
  // 24 both at row 10 (14 + 10) and at row 14 (10 + 14), and never lower.
  const ui::ScreenRect rect = r <= 10 ? ui::ScreenRect(23 + b, 3 + r, 40 + b, 14 + r)
                                      : ui::ScreenRect(23 + b, r - 1, 40 + b, 10 + r);
  const ui::ScreenPoint triangle(22 + b, 4 + r);
  std::string name;
  {
    ui::PickList list(rect, *files);
    ui::putCell(ui::Screen, triangle, kRightTriangle, kBarAttr);
    list.draw(0);
    name = list.run().value_or("");
    list.close();
  }
  // The triangle stands one column left of the list's rectangle, so it is erased separately, in
  // the colours of the highlight bar.
  ui::putCell(ui::Screen, triangle, ' ', kBarAttr);
  // Esc in the list comes through as an empty name and returns the user to the tree.
  if (name.empty()) return std::nullopt;
  return PickedFile{name, withSeparator(*dir)};
}

}  // namespace

std::unique_ptr<FilePicker> openFilePicker() {
  auto picker = std::make_unique<FilePicker>();
  // If a buffer cannot be had the result is null, which pickProgramFile reports as an empty
  // choice, just like Esc.
  if (!picker->under.save(ui::Screen, picker->window) || !picker->canvas.save(ui::Screen, picker->window) ||
      !picker->listCanvas.allocate(picker->listArea.width, picker->listArea.height, ' ', kTreeAttr))
    return nullptr;
  ui::paintAttr(picker->canvas, ui::ScreenRect(1, 1, 47, 21), 0x07);
  ui::fillRect(picker->canvas, ui::ScreenRect(0, 0, 46, 20), ' ', kWindowAttr);
  ui::drawFrame(picker->canvas, ui::ScreenRect(0, 0, 46, 20), ui::SingleBorder, kWindowAttr);
  const ui::ScreenRect& w = picker->window;
  const int row = kPathRow - w.top;  // in the canvas
  // The path row is saved from the canvas after the frame is drawn, so it holds the window's own
  // clean row. The part right of the window is saved from the screen, before any long path can be
  // written over it.
  if (!picker->pathRow.save(picker->canvas, ui::ScreenRect(kPathColumn - w.left, row, w.width, row + 1)) ||
      !picker->beyondWindow.save(ui::Screen,
                                 ui::ScreenRect(w.right, kPathRow, ui::Screen.area().right, kPathRow + 1)))
    return nullptr;
  picker->path = currentDirectoryPath();
  buildDirectoryTree(*picker);
  return picker;
}

void showFilePicker(FilePicker& picker) {
  // The window goes first, as the tree and the path line are drawn on top of it. Row 0 matches the
  // highlight runFilePicker starts with.
  picker.canvas.restore(ui::Screen, {picker.window.left, picker.window.top});
  drawDirectoryTree(picker, 0);
}

PickedFile runFilePicker(FilePicker& picker) {
  Highlight h{picker.top, 0};
  for (;;) {
    switch (ui::readKey()) {
      case key::kEsc:
        return {};
      case key::kUp:
        stepUp(picker, h);
        drawDirectoryTree(picker, h.row);
        break;
      case key::kDown:
        stepDown(picker, h);
        drawDirectoryTree(picker, h.row);
        break;
      case key::kPgUp:
        // Steps past either end change nothing, so a page near the end simply stops at the first
        // or last entry.
        for (int i = 0; i < kPageSteps; ++i) stepUp(picker, h);
        drawDirectoryTree(picker, h.row);
        break;
      case key::kPgDn:
        for (int i = 0; i < kPageSteps; ++i) stepDown(picker, h);
        drawDirectoryTree(picker, h.row);
        break;
      case key::kEnter:
        openEntry(picker, h);
        break;
      case key::kRight:
        if (std::optional<PickedFile> picked = listEntry(picker, h)) return *picked;
        break;
      default:
        break;
    }
  }
}

void hideFilePicker(FilePicker& picker) {
  picker.under.restore(ui::Screen, {picker.window.left, picker.window.top});
  // A long path may have run past the right edge, outside the area that under covers.
  picker.beyondWindow.restore(ui::Screen, {picker.window.right, kPathRow});
}

void releaseFilePicker(std::unique_ptr<FilePicker> picker) { picker.reset(); }

// The drive and directory the user moved to stay current afterwards, after Esc as well.
PickedFile pickProgramFile() {
  std::unique_ptr<FilePicker> picker = openFilePicker();
  if (!picker) return {};
  showFilePicker(*picker);
  PickedFile picked = runFilePicker(*picker);
  hideFilePicker(*picker);
  releaseFilePicker(std::move(picker));
  return picked;
}

void buildDirectoryTree(FilePicker& picker) {
  picker.tree = ui::StringList();
  picker.tree.add(kDrivesEntry);
  int depth = 0;
  for (size_t from = 0; from < picker.path.size(); ++depth) {
    size_t end = picker.path.find_first_of("\\/", from);
    // Each piece keeps its separator, so the pieces joined again give exactly picker.path, which
    // listedDirectory compares against.
    end = end == std::string::npos ? picker.path.size() : end + 1;
    picker.tree.add(std::string(static_cast<size_t>(depth), ' ') + PathMarker +
                    picker.path.substr(from, end - from));
    from = end;
  }
  // Every subdirectory, hidden and system ones too.
  const std::string indent(static_cast<size_t>(depth), ' ');
  std::vector<std::string> subdirectories;
  if (!picker.path.empty() && dos::findSubdirectories(picker.path, &subdirectories))
    for (const std::string& name : subdirectories) picker.tree.add(indent + SubdirMarker + name + "\\");
  picker.top = 0;
}

void drawDirectoryTree(FilePicker& picker, int row) {
  const int width = picker.listArea.width;
  ui::fillRect(picker.listCanvas, ui::ScreenRect(0, 0, width, kTreeRows), ' ', kTreeAttr);
  for (int i = 0; i < kTreeRows && picker.top + i < picker.tree.size(); ++i) {
    ui::putText(picker.listCanvas, {1, i}, picker.tree[picker.top + i], kTreeAttr);
    // The bar is painted after the text, because putText has just set the row to the plain tree
    // colours.
    if (i == row) ui::paintAttr(picker.listCanvas, ui::ScreenRect(0, i, width, i + 1), kBarAttr);
  }
  picker.listCanvas.restore(ui::Screen, {picker.listArea.left, picker.listArea.top});
  // A long path runs on across the frame, to the screen's edge; what an
  // earlier, longer one wrote there goes first.
  picker.pathRow.restore(ui::Screen, {kPathColumn, kPathRow});
  picker.beyondWindow.restore(ui::Screen, {picker.window.right, kPathRow});
  ui::fillRect(ui::Screen, ui::ScreenRect(kPathColumn, kPathRow, 60, kPathRow + 1), ' ', kWindowAttr);
  ui::putText(ui::Screen, {kPathColumn, kPathRow}, picker.path, kWindowAttr);
}

std::string pathUpToEntry(const FilePicker& picker, int entry) {
  std::string path;
  for (int i = 0; i <= entry && i < picker.tree.size(); ++i) {
    const std::string& text = picker.tree[i];
    if (size_t from = afterMarker(text, PathMarker); from != std::string::npos) path += text.substr(from);
    if (i == entry)
      if (size_t from = afterMarker(text, SubdirMarker); from != std::string::npos)
        path += text.substr(from);
  }
  return path;
}

std::optional<ui::StringList> listProgramFiles(const std::string& directory) {
  // An 8.3 name contains ".EXE" only as its extension: three searches over
  // one reading of the directory look only at those names.
  static const char* const kPatterns[] = {"*.EXE", "*.COM", "*.BAT"};
  ui::StringList files;
  dos::DirSearch search;
  dos::FindData found;
  bool more = search.first(withSeparator(directory) + kPatterns[0], 0, &found);
  // p is the index of the next pattern. It is 3 when the BAT names have been added, and the break
  // then comes before the loop's step could read past the array.
  for (size_t p = 1;; more = search.again(kPatterns[p++], 0, &found)) {
    for (; more; more = search.next(&found)) files.add(found.name);
    if (p == std::size(kPatterns)) break;
  }
  // The names arrive grouped by extension; sorting makes one list of them.
  files.sort();
  if (files.empty()) {
    ui::MessageBox("No EXE, COM, or BAT files.", kContinue);
    return std::nullopt;
  }
  return files;
}

// Sets the current drive and CurrentVolumePath together from the chosen line; Esc, or having no
// network drives, leaves both as they were.
void chooseDrive() {
  ui::StringList lines;
  for (int drive = 1; drive <= 26; ++drive) {
    uint16_t status = 0;
    std::string root, dir;
    const uint16_t result =
        netware::driveStatus(drive, netware::kPathFormatServerVolume, &status, &root, &dir);
    if (result == netware::kNoSuchDrive || !(status & netware::kNetWareDrive)) continue;
    lines.add(std::string(1, static_cast<char>('A' + drive - 1)) + ": = " + root + " \\" + dir);
  }
  if (lines.empty()) {
    ui::MessageBox("There are no NetWare drives.", kContinue);
    return;
  }
  ui::PickList list(ui::ScreenRect(15, 5, 66, 15), lines);
  list.draw(0);
  if (std::optional<std::string> chosen = list.run()) {
    const size_t from = chosen->find("= ") + 2;
    // The volume is cut back out of the displayed text, between the "= " and the next blank: from
    // F: = SERVER1\SYS: \APPS it takes SERVER1\SYS:.
    CurrentVolumePath = chosen->substr(from, chosen->find(' ', from) - from);
    // Drives count from 0 here but from 1 in driveStatus: F is 5 in this call and 6 in the loop
    // above.
    dos::setCurrentDrive((*chosen)[0] - 'A');
  }
  list.close();
}

}  // namespace console::apps
