/*
 * Reads, saves and removes the engine folder's list of paths an install run is about to place.
 * read_placing opens the list without following a link, reads it whole, and keeps only string
 * entries that is_safe_path accepts outside the engine folder. It returns them sorted without
 * repeats; save_placing writes through write_engine_file.
 */
#include "core/placing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "core/install_state.h"
#include "core/paths.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {

std::vector<std::string> read_placing(int engine) {
  // Without waiting: a FIFO planted at the name is no list.
  const ports::UniqueFd fd(::openat(engine, kPlacingFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  // A missing, non-regular or oversized file reads as an empty list.
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > kStateFileLimit) {
    return {};
  }
  std::string text(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // The file ending before st_size bytes, or a read error, gives no list rather than part of
    // one.
    if (n <= 0) return {};
    done += static_cast<std::size_t>(n);
  }
  // Parsing without exceptions: bad JSON yields a discarded value, which fails is_object.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("paths") || !json["paths"].is_array()) return {};
  std::vector<std::string> paths;
  for (const auto& path : json["paths"]) {
    if (!path.is_string()) continue;
    const auto& text_path = path.get_ref<const std::string&>();
    if (is_safe_path(text_path) && !in_engine_folder(text_path)) paths.push_back(text_path);
  }
  std::sort(paths.begin(), paths.end());
  // unique drops only adjacent repeats, so the sort must come first: ["b","a","b"] becomes
  // ["a","b"].
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

Result<void, InstallError> save_placing(int engine, const std::vector<std::string>& paths) {
  // The replace handler swaps invalid UTF-8 in a path for a replacement character instead of
  // throwing from dump.
  return write_engine_file(
      engine, kPlacingFile,
      nlohmann::json{{"paths", paths}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

void forget_placing(int engine) {
  (void)::unlinkat(engine, kPlacingFile, 0);
  remove_engine_temp(engine, kPlacingFile);
}

}  // namespace pelmoran::core
