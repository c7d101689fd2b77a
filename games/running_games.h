#pragma once
// The games this launcher started and that have not ended yet: slug -> process, behind one lock.
// Every user holds the lock for a short section only and never while calling out.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ports/process.h"

namespace pelmoran::games {

class RunningGames {
 public:
  struct Entry {
    std::uint32_t pid = 0;
    std::shared_ptr<ports::GameProcess> process;  // shared with the watcher and stops
  };

  bool contains(std::string_view slug) const;
  std::optional<Entry> find(std::string_view slug) const;
  // False (and nothing changed) when the slug is already present.
  bool insert(const std::string& slug, Entry entry);
  // Removes the slug's entry, whichever process it holds.
  void remove(std::string_view slug);
  // The slug is registered with this very process.
  bool holds(std::string_view slug, const ports::GameProcess* process) const;
  std::vector<std::string> slugs() const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> games_;
};

}  // namespace pelmoran::games
