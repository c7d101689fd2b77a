#include "core/install_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>

#include "base/json_record_writer.h"

#include "core/beneath.h"
#include "core/large_buffer.h"
#include "core/paths.h"
#include "core/state_reader.h"
#include "ports/files.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {
namespace {

// Last-write times beyond 64 bits are more than the JSON library writes, but read back.
void write_decimal(JsonRecordWriter& record, Uint128 value) {
  if (value <= std::numeric_limits<std::uint64_t>::max()) {
    record.number(static_cast<std::uint64_t>(value));
  } else {
    record.literal(uint128_to_string(value));
  }
}

// The exact written form, for either holder of the files: `view(file)` gives a RecordedFile.
template <class Files, class View>
void append_text(std::string& out, const BuildIdentity& build, const Files& files, bool complete, View view) {
  std::size_t estimate = 192 + build.game.size() + build.branch.size() + build.build_id.size() + build.version.size() +
                         build.executable.size();
  for (const auto& arg : build.args) estimate += arg.size() + 8;
  for (const auto& file : files) estimate += view(file).path.size() + view(file).sha256.size() + 100;
  out.reserve(out.size() + estimate);
  advise_huge_pages(out.data() + out.size(), estimate);

  JsonRecordWriter record(out, JsonRecordWriter::Layout::kIndented);
  record.begin_object();
  record.key("game").string(build.game);
  record.key("branch").string(build.branch);
  record.key("build_id").string(build.build_id);
  record.key("version").string(build.version);
  record.key("executable").string(build.executable);
  record.key("args").begin_array();
  for (const auto& arg : build.args) record.string(arg);
  record.end_array();
  record.key("files").begin_object();
  for (const auto& entry : files) {
    const RecordedFile file = view(entry);
    record.key(file.path).begin_object();
    record.key("size").number(file.size);
    record.key("sha256").string(file.sha256);
    record.key("mtime");
    write_decimal(record, file.mtime);
    record.end_object();
  }
  record.end_object();
  record.key("complete").boolean(complete);
  record.end_object();
}

RecordedFile view_of(const std::pair<const std::string, LocalFile>& file) {
  return {file.first, file.second.size, file.second.sha256, file.second.mtime};
}

const RecordedFile& view_of(const RecordedFile& file) { return file; }

// What stands at one of the record's two names in the engine folder and is not a file goes
// first: a folder there would fail every save, and the engine folder is the engine's own.
Result<void, InstallError> clear_folder_at(int engine, const char* name) {
  struct stat st;
  if (::fstatat(engine, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) return {};
  if (const int failed = remove_tree_at(engine, name); failed != 0 && failed != ENOENT) {
    return err(InstallError::disk_at(std::string(kEngineFolder) + "/" + name, failed));
  }
  return {};
}

// 0, or the errno that stopped the write. A write that takes nothing is a full disk.
int write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

// Every step names the engine folder's descriptor, never a path: a link swapped in for the
// engine folder while the record is written leads nowhere, the record goes into the folder that
// was opened.
}  // namespace

Result<void, InstallError> write_engine_file(int engine, const std::string& name, std::string_view text) {
  const std::string record = std::string(kEngineFolder) + "/" + name;
  const std::string temp = name + ".tmp";
  for (const std::string& at : {temp, name}) {
    if (auto cleared = clear_folder_at(engine, at.c_str()); !cleared) return cleared;
  }
  // The temporary file keeps the name that tools and the uninstall expect; what stands there is a
  // leftover (or planted) and goes itself.
  if (::unlinkat(engine, temp.c_str(), 0) != 0 && errno != ENOENT) return err(InstallError::disk_at(record, errno));
  ports::UniqueFd out(::openat(engine, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) return err(InstallError::disk_at(record, errno));
  // The new record must be on disk before it replaces the old one, or a crash could leave an
  // empty state.json.
  int failed = write_whole(out.get(), text);
  if (failed == 0 && ::fsync(out.get()) != 0) failed = errno;
  if (const int closed = out.close(); failed == 0) failed = closed;
  if (failed == 0 && ::renameat(engine, temp.c_str(), engine, name.c_str()) != 0) failed = errno;
  if (failed != 0) {
    ::unlinkat(engine, temp.c_str(), 0);
    return err(InstallError::disk_at(record, failed));
  }
  if (::fsync(engine) != 0 && errno != EINVAL && errno != EBADF && errno != ENOTSUP) {
    return err(InstallError::disk_at(record, errno));
  }
  return {};
}

void remove_engine_temp(int engine, const std::string& name) { (void)::unlinkat(engine, (name + ".tmp").c_str(), 0); }

namespace {

Result<void, InstallError> write_state(int engine, std::string_view text) {
  return write_engine_file(engine, "state.json", text);
}

// The engine folder of `game_dir`, made when missing, opened for the record's writes.
Result<ports::UniqueFd, InstallError> open_engine_folder(const std::filesystem::path& game_dir) {
  const std::string engine_folder(kEngineFolder);
  std::error_code ec;
  std::filesystem::create_directories(state_dir(game_dir), ec);
  if (ec) return err(InstallError::disk(Error::io(ec), engine_folder));
  // The folder the record goes to must be the engine's own, not a link to somewhere else.
  const ports::UniqueFd root = open_folder(game_dir);
  if (!root.valid()) return err(InstallError::disk_at(game_dir.string(), errno));
  ports::UniqueFd engine = open_beneath(root.get(), engine_folder, O_RDONLY | O_DIRECTORY);
  if (!engine.valid()) return err(InstallError::disk_at(engine_folder, errno));
  return engine;
}

}  // namespace

Uint128 mtime_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  // Last-write times are kept in 100 ns units: what is below is dropped.
  const auto units = static_cast<Uint128>(st.st_mtim.tv_nsec) / 100u;
  return static_cast<Uint128>(st.st_mtim.tv_sec) * 1'000'000'000u + units * 100u;
}

std::optional<InstallState> parse_state(std::string_view bytes) {
  RecordedState recorded;
  if (!parse_recorded_state(bytes, recorded)) return std::nullopt;
  InstallState state;
  static_cast<BuildIdentity&>(state) = std::move(static_cast<BuildIdentity&>(recorded));
  state.complete = recorded.complete;
  for (const RecordedFile& file : recorded.files) {
    state.files.emplace_hint(state.files.end(), file.path, LocalFile{file.size, std::string(file.sha256), file.mtime});
  }
  return state;
}

void append_state_text(std::string& out, const InstallState& state) {
  append_text(out, state, state.files, state.complete, [](const auto& file) { return view_of(file); });
}

void append_state_text(std::string& out, const BuildIdentity& build, std::span<const RecordedFile> files,
                       bool complete) {
  append_text(out, build, files, complete, [](const auto& file) -> const RecordedFile& { return view_of(file); });
}

std::optional<InstallState> load_state(const std::filesystem::path& game_dir) {
  std::string text;
  if (!read_state_text(game_dir, text)) return std::nullopt;
  return parse_state(text);
}

Result<void> save_state(const InstallState& state, const std::filesystem::path& game_dir) {
  std::string text;
  append_state_text(text, state);
  auto engine = open_engine_folder(game_dir);
  if (!engine) return err(engine.error().io_error());
  auto written = write_state(engine.value().get(), text);
  if (!written) return err(written.error().io_error());
  return {};
}

Result<void, InstallError> save_state(const BuildIdentity& build, std::span<const RecordedFile> files, bool complete,
                                      int engine, std::string& buffer) {
  buffer.clear();
  append_state_text(buffer, build, files, complete);
  return write_state(engine, buffer);
}

}  // namespace pelmoran::core
