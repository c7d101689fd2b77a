/*
 * Reads /proc with plain opens and reads: one process's stat fields, all process ids, a process's
 * children, and a process group's members. Each call makes a fresh pass and keeps no state between
 * calls.
 */
#include "ports/linux/process_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace pelmoran::ports {
namespace {

template <class Each>
void for_each_number_entry(const char* folder, Each&& each) {
  DIR* dir = ::opendir(folder);
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    // Only wholly numeric positive names pass: "self", "." and "12a" are skipped, because strtol
    // must stop at the end of the name.
    if (number > 0 && *end == '\0') each(static_cast<pid_t>(number));
  }
  ::closedir(dir);
}

}  // namespace

std::optional<std::string> read_small_file_at(int dir, const char* path) {
  const int fd = ::openat(dir, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A read error partway through gives what was read so far, not nothing.
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<ProcessStat> read_process_stat(pid_t pid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
  const auto text = read_small_file_at(AT_FDCWD, path);
  if (!text) return std::nullopt;
  // The command name in parentheses may hold anything: the fields follow its last ")".
  const auto name_end = text->rfind(')');
  char state = 0;
  int parent = 0;
  int group = 0;
  // The fields after the last ")" are state, parent and group: for "1234 (a) b) S 1 1234 …" this
  // reads 'S', 1 and 1234.
  if (name_end == std::string::npos ||
      std::sscanf(text->c_str() + name_end + 1, " %c %d %d", &state, &parent, &group) != 3) {
    return std::nullopt;
  }
  // Both 'Z' (zombie) and 'X' (dead) count as ended.
  return ProcessStat{static_cast<pid_t>(parent), static_cast<pid_t>(group), state == 'Z' || state == 'X'};
}

std::vector<pid_t> all_process_ids() {
  std::vector<pid_t> out;
  for_each_number_entry("/proc", [&out](pid_t pid) { out.push_back(pid); });
  return out;
}

std::optional<std::vector<pid_t>> listed_children(pid_t pid) {
  char tasks[64];
  std::snprintf(tasks, sizeof tasks, "/proc/%d/task", static_cast<int>(pid));
  std::vector<pid_t> out;
  bool listed = false;
  for_each_number_entry(tasks, [&](pid_t task) {
    char path[96];
    std::snprintf(path, sizeof path, "/proc/%d/task/%d/children", static_cast<int>(pid), static_cast<int>(task));
    const auto text = read_small_file_at(AT_FDCWD, path);
    if (!text) return;
    listed = true;
    const char* at = text->c_str();
    char* end = nullptr;
    // strtol skips the spaces between ids and stops the loop when it reads no digits: "12 34 "
    // gives 12, then 34.
    for (long child = std::strtol(at, &end, 10); end != at; child = std::strtol(at, &end, 10)) {
      out.push_back(static_cast<pid_t>(child));
      at = end;
    }
  });
  // One readable children file, even an empty one, gives an empty list instead of nothing.
  if (!listed) return std::nullopt;
  return out;
}

GroupLook look_at_group(pid_t group) {
  GroupLook look;
  for (const pid_t pid : all_process_ids()) {
    const auto stat = read_process_stat(pid);
    if (!stat || stat->group != group) continue;
    if (!stat->ended) {
      look.live = true;
      // The pass stops at the first live member, so `ended` is complete only when `live` is false.
      return look;
    }
    look.ended.push_back(pid);
  }
  std::sort(look.ended.begin(), look.ended.end());
  return look;
}

}  // namespace pelmoran::ports
