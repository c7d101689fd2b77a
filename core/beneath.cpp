/*
 * Opens, creates and removes files through a root folder descriptor without following links.
 * open_beneath first asks the kernel via openat2 to keep resolution beneath root. If the kernel
 * reports ENOSYS, it sets a process-wide flag and from then on walks one component at a time with
 * O_NOFOLLOW. make_dirs_beneath, remove_tree_at and prune_empty_dirs_beneath build on the same
 * per-component openat calls. Relative paths are "/"-separated.
 */
#include "core/beneath.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace pelmoran::core {
namespace {

// Relaxed ordering is enough because the flag only chooses a strategy.
std::atomic<bool> walk_only{false};  // forced by tests, or set once the kernel lacks openat2

// The components of `rel` with their end in `rel`, to step through without copying the whole.
template <class Each>
bool for_each_component(std::string_view rel, Each&& each) {
  std::size_t start = 0;
  while (start < rel.size()) {
    std::size_t end = rel.find('/', start);
    if (end == std::string_view::npos) end = rel.size();
    if (!each(rel.substr(start, end - start), end == rel.size())) return false;
    start = end + 1;
  }
  return true;
}

// The name is copied for NUL termination, and O_NOFOLLOW makes a link in final position fail (or,
// under O_PATH, open the link itself).
int open_component(int dir, std::string_view name, int flags, mode_t mode) {
  const std::string text(name);
  return ::openat(dir, text.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Each intermediate folder is opened O_PATH from the previous one, replacing the prior descriptor,
// so one stays open at a time. The first failure stops the walk, leaves result invalid and keeps
// errno from that openat. An empty rel opens root itself.
ports::UniqueFd walk_open(int root, std::string_view rel, int flags, mode_t mode) {
  if (rel.empty()) return ports::UniqueFd(::openat(root, ".", flags | O_CLOEXEC, mode));
  ports::UniqueFd current;
  ports::UniqueFd result;
  for_each_component(rel, [&](std::string_view name, bool last) {
    const int dir = current.valid() ? current.get() : root;
    if (last) {
      result.reset(open_component(dir, name, flags, mode));
      return true;
    }
    current.reset(open_component(dir, name, O_PATH | O_DIRECTORY, 0));
    return current.valid();
  });
  return result;
}

ports::UniqueFd kernel_open(int root, std::string_view rel, int flags, mode_t mode) {
  struct open_how how {};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  // openat2 rejects a nonzero mode unless O_CREAT or O_TMPFILE is set.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const std::string text = rel.empty() ? std::string(".") : std::string(rel);
  return ports::UniqueFd(static_cast<int>(::syscall(SYS_openat2, root, text.c_str(), &how, sizeof how)));
}

}  // namespace

// kComponentWalk forces the walk; any other value lets openat2 be tried again.
void use_beneath_resolver(BeneathResolver resolver) {
  walk_only.store(resolver == BeneathResolver::kComponentWalk, std::memory_order_relaxed);
}

ports::UniqueFd open_folder(const std::filesystem::path& dir) {
  return ports::UniqueFd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

ports::UniqueFd open_beneath(int root, std::string_view rel, int flags, mode_t mode) {
  ports::UniqueFd fd;
  if (!walk_only.load(std::memory_order_relaxed)) {
    fd = kernel_open(root, rel, flags, mode);
    // Only ENOSYS switches strategy; other failures are returned as they are, without the walk.
    if (!fd.valid() && errno == ENOSYS) walk_only.store(true, std::memory_order_relaxed);
  }
  if (walk_only.load(std::memory_order_relaxed)) fd = walk_open(root, rel, flags, mode);
  if (fd.valid() && (flags & O_PATH) != 0) {
    // O_PATH with O_NOFOLLOW opens a link itself; that is never what a caller asked for.
    struct stat st;
    if (::fstat(fd.get(), &st) != 0 || S_ISLNK(st.st_mode)) {
      fd.reset();
      errno = ELOOP;
    }
  }
  return fd;
}

// Asks pathconf for the name limit of dir or, if that does not exist yet, of its nearest existing
// ancestor. For /data/new/sub with only /data present, /data is asked. Any other error falls back
// to 255.
std::size_t longest_name(const std::filesystem::path& dir) {
  for (std::filesystem::path at = dir; !at.empty(); at = at.parent_path()) {
    errno = 0;
    const long limit = ::pathconf(at.c_str(), _PC_NAME_MAX);
    if (limit > 0) return static_cast<std::size_t>(limit);
    // The parent of "/" is "/" itself, so this comparison ends the climb at the top.
    if (errno != ENOENT || at == at.parent_path()) break;
  }
  return 255;
}

// "a/b/c" gives "a/b", and "c" gives the empty string, meaning root.
std::string_view parent_of(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : rel.substr(0, slash);
}

std::string_view name_of(std::string_view rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

// name is set even when the parent cannot be opened.
ports::UniqueFd open_parent_beneath(int root, std::string_view rel, std::string& name) {
  name.assign(name_of(rel));
  return open_beneath(root, parent_of(rel), O_PATH | O_DIRECTORY);
}

// Starts from root reopened as ".", descends through each component, and creates missing folders.
// It returns the deepest folder, or an invalid descriptor with errno set.
ports::UniqueFd make_dirs_beneath(int root, std::string_view rel) {
  ports::UniqueFd current(::openat(root, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  bool ok = current.valid();
  if (ok) {
    ok = for_each_component(rel, [&](std::string_view part, bool) {
      const std::string name(part);
      for (int tries = 0; tries < 3; ++tries) {
        ports::UniqueFd next(open_component(current.get(), name, O_PATH | O_DIRECTORY, 0));
        if (next.valid()) {
          current = std::move(next);
          return true;
        }
        // ENOTDIR means a file is in the way, and ELOOP a link, because of O_NOFOLLOW.
        if (errno == ENOTDIR || errno == ELOOP) {
          // A file or a link where a folder must go: the entry itself goes. Another worker may
          // have put the folder there meanwhile (EISDIR): the next try opens it.
          if (::unlinkat(current.get(), name.c_str(), 0) != 0 && errno != ENOENT && errno != EISDIR) return false;
        } else if (errno != ENOENT) {
          return false;
        }
        // EEXIST means another worker created it; the next try opens it.
        if (::mkdirat(current.get(), name.c_str(), 0755) != 0 && errno != EEXIST) return false;
      }
      errno = ELOOP;  // something keeps replacing the folder
      return false;
    });
  }
  if (!ok) current.reset();
  return current;
}

// Lists the entries other than "." and "..", setting error to errno on failure and 0 on success.
// fdopendir takes the descriptor, so closedir closes it; only when fdopendir fails is it closed by
// hand.
std::vector<std::string> list_folder(int dir, const char* name, int& error) {
  std::vector<std::string> names;
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  DIR* listing = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (listing == nullptr) {
    error = errno;
    if (fd >= 0) ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view child = entry->d_name;
    if (child != "." && child != "..") names.emplace_back(child);
  }
  ::closedir(listing);
  error = 0;
  return names;
}

// Tries unlink first, and a folder answers EISDIR or EPERM. It then recurses into every child,
// keeping the first error but continuing, and removes the folder only when all children went.
// files_removed counts non-folder entries. It returns 0 or an errno value.
int remove_tree_at(int dir, const char* name, std::uint64_t* files_removed) {
  if (::unlinkat(dir, name, 0) == 0) {
    if (files_removed != nullptr) ++*files_removed;
    return 0;
  }
  if (errno != EISDIR && errno != EPERM) return errno;
  int error = 0;
  const std::vector<std::string> names = list_folder(dir, name, error);
  if (error != 0) return error;
  const ports::UniqueFd folder(::openat(dir, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return errno;
  for (const std::string& child : names) {
    if (const int failed = remove_tree_at(folder.get(), child.c_str(), files_removed); failed != 0 && error == 0) {
      error = failed;
    }
  }
  if (error != 0) return error;
  return ::unlinkat(dir, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// Removes empty ancestors of rel from the nearest upward; for "a/b/c.txt" it tries "a/b", then
// "a". It stops at the first failure other than ENOENT, such as a folder that is not empty, and
// never removes root.
void prune_empty_dirs_beneath(int root, std::string_view rel) {
  std::string name;
  for (std::string_view folder = parent_of(rel); !folder.empty(); folder = parent_of(folder)) {
    // A folder already gone may sit in one that is empty now (a run stopped midway).
    const ports::UniqueFd parent = open_parent_beneath(root, folder, name);
    if (!parent.valid() || ::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0) {
      if (errno != ENOENT) return;
    }
  }
}

}  // namespace pelmoran::core
