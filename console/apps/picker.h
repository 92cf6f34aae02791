// Choosing one program file on the file server: a window with the current
// directory's path from its drive root down, its subdirectories and an entry
// that opens the list of NetWare drives. Enter walks into a directory (and
// makes it current), the Right arrow lists a directory's program files.
// Walking and choosing a drive change the console's current directory,
// drive and CurrentVolumePath for good: the next picker opens where this
// one was left.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "console/ui/picklist.h"
#include "console/ui/screen.h"

namespace console::apps {

// The tree's markers: CP437 shows 0x07 as a bullet, 0x09 as a ring.
constexpr char PathMarker = 0x07;
constexpr char SubdirMarker = 0x09;
inline constexpr const char* kDrivesEntry = "[DRIVES]";

struct FilePicker {
  ui::ScreenSave under;       // the screen under the window
  ui::ScreenSave canvas;      // the window composed off screen
  ui::ScreenSave listCanvas;  // the tree area, 40 x 15, composed on every redraw
  // The path line's row as the window shows it, and the cells beyond the
  // window that a long path runs over: each redraw and the hide put them back.
  ui::ScreenSave pathRow;
  ui::ScreenSave beyondWindow;
  std::string path;           // the directory shown, "F:\APPS\WP\", ends in a separator
  ui::ScreenRect window{17, 2, 64, 23};    // shadow included
  ui::ScreenRect listArea{20, 4, 60, 19};  // 40 columns, 15 rows
  // "[DRIVES]"; a path component for each component of path, indented by
  // its depth, PathMarker and the component ("  \x07WP\"); then every
  // subdirectory of path, one step further in, SubdirMarker, its name and
  // a backslash, in the order the directory search gives them.
  ui::StringList tree;
  int top = 0;  // index of the entry on the tree area's first row
};

// The chosen file; both empty when nothing was chosen.
struct PickedFile {
  std::string name;       // "WP.EXE", up to 13 characters
  std::string directory;  // "F:\APPS\WP\", ends in a backslash
  bool operator==(const PickedFile&) const = default;
};

// A picker on the current directory of the current drive; nothing is shown
// yet. Null when the memory for its screen saves cannot be had.
std::unique_ptr<FilePicker> openFilePicker();
// Shows the window with the tree, first entry highlighted.
void showFilePicker(FilePicker& picker);
// Keys until a file is chosen or Esc.
PickedFile runFilePicker(FilePicker& picker);
// Puts back the screen under the window.
void hideFilePicker(FilePicker& picker);
// Frees the picker with its screen saves and tree.
void releaseFilePicker(std::unique_ptr<FilePicker> picker);

// The whole use: open, show, run, hide, release. An empty PickedFile also
// when the picker could not be opened.
PickedFile pickProgramFile();

// Refills the tree from path; top = the first entry.
void buildDirectoryTree(FilePicker& picker);
// Redraws the tree area with tree row `row` highlighted, and the path line.
void drawDirectoryTree(FilePicker& picker, int row);
// The path formed by the entries down to tree entry `entry`: path cut after
// a component, or path with a subdirectory added.
std::string pathUpToEntry(const FilePicker& picker, int entry);
// The names of directory's visible files that contain ".EXE", ".COM" or
// ".BAT"; none after the message "No EXE, COM, or BAT files.".
std::optional<ui::StringList> listProgramFiles(const std::string& directory);
// Lets the user pick a NetWare drive: it becomes the current drive and its
// root CurrentVolumePath. Says so when there is no NetWare drive.
void chooseDrive();

}  // namespace console::apps
