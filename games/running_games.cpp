/*
 * Keeps a map from slug to running entry behind one mutex; every method holds the lock for its
 * whole body, so callers on different threads see the map whole.
 */
#include "games/running_games.h"

namespace pelmoran::games {

bool RunningGames::contains(std::string_view slug) const {
  std::lock_guard lock(mutex_);
  return games_.find(slug) != games_.end();
}

std::optional<RunningGames::Entry> RunningGames::find(std::string_view slug) const {
  std::lock_guard lock(mutex_);
  auto found = games_.find(slug);
  if (found == games_.end()) return std::nullopt;
  return found->second;
}

// A slug already present keeps its entry: emplace inserts nothing and false comes back.
bool RunningGames::insert(const std::string& slug, Entry entry) {
  std::lock_guard lock(mutex_);
  return games_.emplace(slug, std::move(entry)).second;
}

void RunningGames::remove(std::string_view slug) {
  std::lock_guard lock(mutex_);
  if (auto found = games_.find(slug); found != games_.end()) games_.erase(found);
}

// True only when the slug's entry holds this very process object, not merely when the slug is
// present.
bool RunningGames::holds(std::string_view slug, const ports::GameProcess* process) const {
  std::lock_guard lock(mutex_);
  auto found = games_.find(slug);
  return found != games_.end() && found->second.process.get() == process;
}

std::vector<std::string> RunningGames::slugs() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(games_.size());
  for (const auto& [slug, entry] : games_) out.push_back(slug);
  return out;
}

}  // namespace pelmoran::games
