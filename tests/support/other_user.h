// A stretch of a test run by root as an ordinary user, for what root is
// never refused (changing the mode of another's file): only the effective
// user changes, and it is put back when the guard goes.
#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace scratchnet {

class AsOtherUser {
 public:
  static constexpr uid_t kNobody = 65534;
  AsOtherUser() : active_(geteuid() == 0 && seteuid(kNobody) == 0) {}
  ~AsOtherUser() {
    if (active_) (void)!seteuid(0);
  }
  AsOtherUser(const AsOtherUser&) = delete;
  AsOtherUser& operator=(const AsOtherUser&) = delete;
  // False when not run by root: the stretch runs as the user it is.
  bool active() const { return active_; }

 private:
  bool active_;
};

}  // namespace scratchnet
