#pragma once
// What /proc tells of processes, as the game keeper and the launcher read it: one process's parent,
// group and whether it has ended, a process's children, and the members of a process group.
// Nothing here signals anyone.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace pelmoran::ports {

// The whole of a small file of /proc or of a cgroup folder, opened at `dir` (AT_FDCWD: from the
// working folder, or an absolute path); nothing when it cannot be opened, errno saying why.
std::optional<std::string> read_small_file_at(int dir, const char* path);

struct ProcessStat {
  pid_t parent = 0;
  pid_t group = 0;
  bool ended = false;  // a zombie: nothing left to signal, but its id is still taken
};

// The process's entry in /proc; nothing when it is gone.
std::optional<ProcessStat> read_process_stat(pid_t pid);

// Every process id in /proc, in the order the kernel lists them.
std::vector<pid_t> all_process_ids();

// The children of `pid` (those of each of its threads) as the kernel lists them, ended ones
// included; nothing when this kernel keeps no such list (CONFIG_PROC_CHILDREN) or the process is
// gone. Exact only for a caller that reads its own list: nobody else takes a child off it.
std::optional<std::vector<pid_t>> listed_children(pid_t pid);

// The members of a process group one pass over /proc saw: whether a live (not ended) one was
// among them, and the ended ones, in ascending order.
struct GroupLook {
  bool live = false;
  std::vector<pid_t> ended;
};
GroupLook look_at_group(pid_t group);

}  // namespace pelmoran::ports
