#pragma once
// Tests run as root, yet the rules for another user are what they check. ActingAs makes the
// calling thread alone act as another user until it ends: a raw setresuid changes only this
// thread's credentials (the C library's wrapper would change every thread's), its effective
// capabilities go with the effective user, and as the real and saved users stay root, the end
// brings both back.
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace pelmoran::ports::testing {

class ActingAs {
 public:
  explicit ActingAs(uid_t uid) : acting_(::syscall(SYS_setresuid, -1, uid, -1) == 0) {}
  ~ActingAs() {
    if (acting_) ::syscall(SYS_setresuid, -1, 0, -1);
  }
  ActingAs(const ActingAs&) = delete;
  ActingAs& operator=(const ActingAs&) = delete;
  bool acting() const { return acting_; }

 private:
  bool acting_;
};

}  // namespace pelmoran::ports::testing
