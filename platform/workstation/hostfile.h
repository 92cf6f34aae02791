// A small host file read whole, for the files a program reads at its start
// (the workstation file, the password file, a batch file).
#pragma once

#include <string>

namespace workstation {

enum class HostRead { Ok, CannotOpen, Directory, NotRegular, ReadError };

// Non-blocking, and only a regular file: a FIFO or device under the name
// is refused at once instead of hanging the program. Read as it stood when
// opened: once its size is read, the end of the file needs no read of its own.
HostRead readRegularHostFile(const std::string& path, std::string* text);

}  // namespace workstation
