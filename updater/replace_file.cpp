#include "updater/replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/unique_fd.h"

namespace pelmoran::updater {


namespace {

std::string system_error(std::string_view what) { return std::string(what) + ": " + std::strerror(errno); }

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<void, std::string> replace_file(const std::filesystem::path& target, std::string_view bytes,
                                             mode_t mode) {
  const auto folder = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
  std::string temp = (folder / ("." + target.filename().string() + ".new-XXXXXX")).string();
  const int raw = ::mkostemp(temp.data(), O_CLOEXEC);
  if (raw < 0) return err(system_error("cannot create a file in " + folder.string()));
  core::UniqueFd fd(raw);
  auto fail = [&](std::string message) {
    ::unlink(temp.c_str());
    return err(std::move(message));
  };
  if (!write_all(fd.get(), bytes)) return fail(system_error("cannot write " + temp));
  // After the write: some file systems clear set-id bits on write.
  if (::fchmod(fd.get(), mode & 07777) != 0) return fail(system_error("cannot set the mode of " + temp));
  if (::fsync(fd.get()) != 0) return fail(system_error("cannot flush " + temp));
  if (const int e = fd.close(); e != 0) {
    errno = e;
    return fail(system_error("cannot close " + temp));
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail(system_error("cannot replace " + target.string()));
  core::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return err(system_error("cannot flush " + folder.string()));
  return {};
}

Result<void, std::string> replace_program(const std::filesystem::path& program, std::string_view bytes) {
  if (program.empty()) return err(std::string("cannot resolve the program path"));
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0) return err(system_error("cannot read " + program.string()));
  if (!S_ISREG(st.st_mode)) return err(program.string() + " is not a regular file");
  return replace_file(program, bytes, st.st_mode);
}

Result<std::string, std::string> read_whole_file(const std::filesystem::path& file, std::size_t max_size) {
  core::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return err(system_error("cannot open " + file.string()));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return err(system_error("cannot read " + file.string()));
  if (static_cast<std::uint64_t>(st.st_size) > max_size) return err(file.string() + " is too large");
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(system_error("cannot read " + file.string()));
    }
    if (n == 0) break;
    if (bytes.size() + static_cast<std::size_t>(n) > max_size) return err(file.string() + " is too large");
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace pelmoran::updater
