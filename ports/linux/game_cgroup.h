#pragma once
// A cgroup (v2) of the game's own, where the session delegates one: the user's systemd manager
// gives the keeper a scope named after it, the keeper makes the folder `game` in that scope and
// starts the game there, then goes back to the scope itself. Whatever the game starts is born in
// `game` and cannot leave it; the kernel ends all of it at once (cgroup.kill) and says when none
// of it is left (cgroup.events), whether the keeper still lives or not.
#include <sys/types.h>

#include <string>
#include <vector>

#include "ports/unique_fd.h"

namespace pelmoran::ports {

// The scope the launcher asks the user's manager for, for the keeper `keeper`.
std::string game_scope_name(pid_t keeper);

class CgroupFolder {
 public:
  CgroupFolder() = default;  // none: holds nothing, ends nothing

  // The calling process's own cgroup; none where no v2 hierarchy is mounted.
  static CgroupFolder own();
  // The game's folder of the keeper `keeper`: `game` in the scope that holds it, when that scope
  // is the one made for this keeper. None otherwise.
  static CgroupFolder of_games_keeper(pid_t keeper);

  bool valid() const { return dir_.valid(); }

  // Makes the folder `name` in this one (it must not be there yet) and opens it.
  CgroupFolder make_child(const char* name) const;
  // Moves the calling process into this folder.
  bool move_self_in() const;

  // Some process is in the folder or below it; a folder that was removed holds none.
  bool populated() const;
  // Ends every process in it at once (cgroup.kill, Linux 5.14); where the kernel has no
  // cgroup.kill, each process listed then is sent SIGKILL. False when the folder is gone.
  bool kill_all() const;
  // Sends `sig` to each process in the folder, each pinned by a pidfd and checked to be in it still.
  void signal_each(int sig) const;

 private:
  CgroupFolder(UniqueFd dir, std::string path) : dir_(std::move(dir)), path_(std::move(path)) {}
  static CgroupFolder open_path(const std::string& path);
  std::vector<pid_t> processes() const;

  UniqueFd dir_;
  std::string path_;  // below the v2 mount, as /proc/<pid>/cgroup names it
};

}  // namespace pelmoran::ports
