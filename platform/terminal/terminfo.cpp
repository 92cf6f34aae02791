#include "platform/terminal/terminfo.h"

// term.h defines a macro for every capability name: kept to this file.
#include <term.h>

namespace terminal {

bool canAddressCursor(const char* term, std::string* why) {
  if (!term || !*term) {
    *why = "TERM is not set, so the terminal's type is unknown";
    return false;
  }
  int status = 0;
  // Fd -1: only the database is read, the terminal is not asked anything.
  bool addressable = true;
  if (setupterm(term, -1, &status) == 0) {  // OK, without curses.h
    char cupName[] = "cup";
    const char* cup = tigetstr(cupName);
    addressable = cup != nullptr && cup != reinterpret_cast<char*>(-1);
    del_curterm(cur_term);
  } else {
    // 1: hard-copy; 0: generic (dumb) or not in the database; -1: no database
    // here at all, when the usual sequences are the best guess.
    addressable = status == -1;
  }
  if (!addressable) {
    *why = std::string("the terminal type ") + term + " is unknown or cannot place the cursor";
  }
  return addressable;
}

}  // namespace terminal
