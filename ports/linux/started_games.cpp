#include <sys/stat.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <fstream>

#include "ports/linux/game_cgroup.h"
#include "ports/linux/game_leftovers.h"
#include "ports/linux/marked_processes.h"
#include "ports/linux/process_table.h"
#include "ports/linux/tracked_game.h"
#include "ports/process.h"

namespace pelmoran::ports {
namespace {

// The processes of one start, as one pass over /proc saw them.
struct Start {
  std::string environment;  // as its keeper, else the first of them seen, was started
  pid_t keeper = 0;
  std::vector<pid_t> others;
};

bool is_keeper(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  return std::getline(comm, name) && name == "pelmoran-keeper";
}

bool owned_by(pid_t pid, uid_t uid) {
  struct stat st {};
  return ::stat(("/proc/" + std::to_string(pid)).c_str(), &st) == 0 && st.st_uid == uid;
}

std::filesystem::path working_dir_of(pid_t pid) {
  std::error_code ec;
  return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", ec);
}

// Every process of this user that carries the mark variable, by the mark's entry.
std::map<std::string, Start> marked_starts(const std::string& mark_variable) {
  std::map<std::string, Start> starts;
  const uid_t uid = ::geteuid();
  const pid_t self = ::getpid();
  for (const pid_t pid : all_process_ids()) {
    if (pid == self || !owned_by(pid, uid)) continue;
    std::string environment = process_environment(pid);
    const auto mark = environment_value(environment, mark_variable);
    if (!mark) continue;
    Start& start = starts[mark_variable + "=" + *mark];
    // The keeper's is the environment the launcher gave; a process of the game may have been
    // started with another.
    if (start.keeper == 0 && is_keeper(pid)) {
      start.keeper = pid;
      start.environment = std::move(environment);
    } else {
      start.others.push_back(pid);
      if (start.environment.empty()) start.environment = std::move(environment);
    }
  }
  return starts;
}

// The start's keeper, pinned, when it still is the keeper of that start.
UniqueFd pinned_keeper(const Start& start, const std::string& entry) {
  if (start.keeper == 0) return {};
  UniqueFd pinned(::pidfd_open(start.keeper, 0));
  const auto eq = entry.find('=');
  if (!pinned.valid() || !is_keeper(start.keeper) ||
      environment_value(process_environment(start.keeper), entry.substr(0, eq)) != entry.substr(eq + 1)) {
    return {};
  }
  return pinned;
}

FoundGame found_game(const Start& start, const std::string& entry) {
  FoundGame out;
  MarkedProcesses marked(entry);
  if (UniqueFd keeper = pinned_keeper(start, entry); keeper.valid()) {
    out.working_dirs.push_back(working_dir_of(start.keeper));
    GameLeftovers leftovers(std::move(marked), 0, CgroupFolder::of_games_keeper(start.keeper));
    out.process =
        std::make_shared<TrackedGame>(start.keeper, std::move(keeper), GameHolder::kFoundKeeper, std::move(leftovers));
    return out;
  }
  std::vector<pid_t> pids = start.others;
  if (start.keeper != 0) pids.push_back(start.keeper);
  for (const pid_t pid : pids) out.working_dirs.push_back(working_dir_of(pid));
  const pid_t shown = pids.empty() ? 0 : *std::min_element(pids.begin(), pids.end());
  out.process =
      std::make_shared<TrackedGame>(shown, UniqueFd(), GameHolder::kNothing, GameLeftovers(std::move(marked), 0, {}));
  return out;
}

}  // namespace

std::vector<FoundGame> find_started_games(const FindGamesRequest& request) {
  std::vector<FoundGame> out;
  if (request.mark_variable.empty()) return out;
  for (const auto& [entry, start] : marked_starts(request.mark_variable)) {
    FoundGame game = found_game(start, entry);
    for (const auto& name : request.variables) {
      if (auto value = environment_value(start.environment, name)) game.environment.emplace(name, std::move(*value));
    }
    out.push_back(std::move(game));
  }
  return out;
}

}  // namespace pelmoran::ports
