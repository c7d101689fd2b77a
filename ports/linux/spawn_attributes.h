#pragma once
// posix_spawn settings shared by the launcher and the game keeper: owners of the attribute
// objects, and the start a game gets (a process group of its own, default signal dispositions,
// an empty signal mask) and the keeper gets (the same in the launcher's process group).
#include <signal.h>
#include <spawn.h>

namespace pelmoran::ports {

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

// The started program must not inherit the launcher's sockets, pipes or files: every descriptor
// from `from` on is closed in it. 0, or the error of the call.
inline int close_inherited(FileActions& actions, int from = 3) {
#if defined(__GLIBC__) && __GLIBC_PREREQ(2, 34)
  return posix_spawn_file_actions_addclosefrom_np(&actions.actions, from);
#else
  (void)actions;
  (void)from;
  return 0;
#endif
}

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;

  // Clean signal state, whatever the starting thread had set or blocked, and the process group
  // `group` (0: a new one of its own). 0, or the error of the call that failed.
  int set_game_defaults(pid_t group = 0) {
    if (int rc = posix_spawnattr_setpgroup(&attr, group); rc != 0) return rc;
    return set_signal_defaults(POSIX_SPAWN_SETPGROUP);
  }

  // Clean signal state in the starting process's own group. 0, or the error of the call that failed.
  int set_signal_defaults(short more_flags = 0) {
    sigset_t all;
    sigset_t none;
    sigfillset(&all);
    sigemptyset(&none);
    const short flags = static_cast<short>(more_flags | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    if (int rc = posix_spawnattr_setflags(&attr, flags); rc != 0) return rc;
    if (int rc = posix_spawnattr_setsigdefault(&attr, &all); rc != 0) return rc;
    return posix_spawnattr_setsigmask(&attr, &none);
  }
};

}  // namespace pelmoran::ports
