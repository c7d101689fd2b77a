#pragma once
// The folder that holds a game's executable, reached from the game folder's descriptor without
// following a link, and the file operations the SDK library placement makes in it. Each works by
// name in that one open folder: a folder of the game swapped for a link meanwhile leads nowhere
// outside. A link at a name is read as what it leads to, and renamed, removed or replaced as the
// link itself; nothing is ever written through one.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ports/unique_fd.h"

namespace pelmoran::sdk_runtime {

class ExecutableFolder {
 public:
  // The folder of `executable` (a relative path that safe_join accepts) below `game_dir`; nothing
  // when it cannot be reached without a link or is no folder.
  static std::optional<ExecutableFolder> open(const std::filesystem::path& game_dir, std::string_view executable);

  // A regular file stands at `name`, or a link that leads to one.
  bool holds_file(const std::string& name) const;
  // Anything stands at `name`, a dangling link included.
  bool holds_anything(const std::string& name) const;
  // The whole of the regular file at `name` or that a link there leads to; a folder or a FIFO fails.
  Result<std::string> read(const std::string& name) const;
  // Renames within the folder, replacing what stands at `to` (a folder only when empty).
  Result<void> rename(const std::string& from, const std::string& to) const;
  // Removes the file or link at `name` (never what a link leads to); a folder there fails.
  Result<void> remove_file(const std::string& name) const;
  // Removes what stands at `name`: a file or a link itself, a folder with everything in it.
  Result<void> remove_tree(const std::string& name) const;
  // A new file at `name`, written whole and flushed: a file or a link there is removed first, and
  // the file is created afresh, so nothing prepared there is written through. A folder there fails.
  Result<void> write_new(const std::string& name, std::string_view bytes) const;

 private:
  explicit ExecutableFolder(ports::UniqueFd folder) : folder_(std::move(folder)) {}
  ports::UniqueFd folder_;  // opened for reading, so that files are made and renamed by name in it
};

}  // namespace pelmoran::sdk_runtime
