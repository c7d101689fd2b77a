#include "core/install_state.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/paths.h"
#include "core/strict_json.h"
#include "core/unique_fd.h"
#include "shell/fatal.h"

namespace pelmoran::core {
namespace {

constexpr std::array<std::string_view, 8> kStateFields = {"game",       "branch", "build_id", "version",
                                                          "executable", "args",   "files",    "complete"};
constexpr std::array<std::string_view, 3> kLocalFileFields = {"size", "sha256", "mtime"};

std::optional<Uint128> read_u128(const JsonValue& value) {
  if (value.type != JsonValue::Type::Unsigned) return std::nullopt;
  return parse_uint128(value.text);
}

std::optional<LocalFile> read_local_file(const JsonValue& value) {
  auto fields = record_fields(value, "LocalFile", kLocalFileFields, kLocalFileFields.size());
  if (!fields) return std::nullopt;
  const auto& slot = fields.value();
  if (!slot[0] || !slot[1] || !slot[2]) return std::nullopt;
  auto size = read_u64(*slot[0]);
  auto sha256 = read_string(*slot[1]);
  auto mtime = read_u128(*slot[2]);
  if (!size || !sha256 || !mtime) return std::nullopt;
  return LocalFile{size.value(), std::move(sha256).value(), *mtime};
}

std::optional<std::string> string_field(const JsonValue* slot) {
  if (!slot) return std::nullopt;
  auto text = read_string(*slot);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

// JSON string with only the escapes JSON requires; non-ASCII stays UTF-8.
void append_quoted(std::string& out, const std::string& text) {
  try {
    out += nlohmann::json(text).dump();
  } catch (const nlohmann::json::exception&) {
    // Every text of a record came from JSON and is valid UTF-8.
    shell::fatal_stop("serializable");
  }
}

Result<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return err(IoError::from_errno(errno));
    }
    if (n == 0) return err(IoError::with_message("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

// After a rename the folder entry itself must reach the disk. File systems that cannot sync a
// folder say so with EINVAL; that is not a failure of the save.
Result<void, IoError> sync_dir(const std::filesystem::path& dir) {
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) return err(IoError::from_errno(errno));
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return err(IoError::from_errno(errno));
  return {};
}

}  // namespace

Uint128 mtime_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<Uint128>(st.st_mtim.tv_sec) * 1'000'000'000u + static_cast<Uint128>(st.st_mtim.tv_nsec);
}

std::optional<InstallState> parse_state(std::string_view bytes) {
  auto tree = parse_strict_json(bytes);
  if (!tree) return std::nullopt;
  auto fields = record_fields(tree.value(), "InstallState", kStateFields, 7);
  if (!fields) return std::nullopt;
  const auto& slot = fields.value();

  InstallState state;
  std::string* texts[] = {&state.game, &state.branch, &state.build_id, &state.version, &state.executable};
  for (std::size_t i = 0; i < 5; ++i) {
    auto text = string_field(slot[i]);
    if (!text) return std::nullopt;
    *texts[i] = std::move(*text);
  }
  if (slot[5]) {
    auto args = read_string_list(*slot[5]);
    if (!args) return std::nullopt;
    state.args = std::move(args).value();
  }
  if (!slot[6] || slot[6]->type != JsonValue::Type::Object) return std::nullopt;
  for (const auto& [path, value] : slot[6]->members) {
    auto file = read_local_file(value);
    if (!file) return std::nullopt;
    state.files.insert_or_assign(path, std::move(*file));  // a repeated path: the later one counts
  }
  if (slot[7]) {
    auto complete = read_bool(*slot[7]);
    if (!complete) return std::nullopt;
    state.complete = complete.value();
  }
  return state;
}

std::string state_to_text(const InstallState& state) {
  std::string out = "{\n";
  const auto member = [&out](std::string_view indent, const char* name) {
    out += indent;
    out += '"';
    out += name;
    out += "\": ";
  };
  member("  ", "game");
  append_quoted(out, state.game);
  out += ",\n";
  member("  ", "branch");
  append_quoted(out, state.branch);
  out += ",\n";
  member("  ", "build_id");
  append_quoted(out, state.build_id);
  out += ",\n";
  member("  ", "version");
  append_quoted(out, state.version);
  out += ",\n";
  member("  ", "executable");
  append_quoted(out, state.executable);
  out += ",\n";
  member("  ", "args");
  if (state.args.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < state.args.size(); ++i) {
      out += "    ";
      append_quoted(out, state.args[i]);
      out += i + 1 < state.args.size() ? ",\n" : "\n";
    }
    out += "  ]";
  }
  out += ",\n";
  member("  ", "files");
  if (state.files.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    std::size_t left = state.files.size();
    for (const auto& [path, file] : state.files) {
      out += "    ";
      append_quoted(out, path);
      out += ": {\n";
      member("      ", "size");
      out += std::to_string(file.size);
      out += ",\n";
      member("      ", "sha256");
      append_quoted(out, file.sha256);
      out += ",\n";
      member("      ", "mtime");
      out += uint128_to_string(file.mtime);  // beyond what the JSON library writes
      out += "\n    }";
      out += --left > 0 ? ",\n" : "\n";
    }
    out += "  }";
  }
  out += ",\n";
  member("  ", "complete");
  out += state.complete ? "true" : "false";
  out += "\n}";
  return out;
}

std::optional<InstallState> load_state(const std::filesystem::path& game_dir) {
  const std::filesystem::path path = state_dir(game_dir) / "state.json";
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  return parse_state(bytes);
}

Result<void, IoError> save_state(const InstallState& state, const std::filesystem::path& game_dir) {
  const std::filesystem::path dir = state_dir(game_dir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(IoError::from_error_code(ec));

  const std::string text = state_to_text(state);
  const std::filesystem::path tmp = dir / "state.json.tmp";
  const std::filesystem::path target = dir / "state.json";
  {
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid()) return err(IoError::from_errno(errno));
    if (auto written = write_all(fd.get(), text); !written) return written;
    // The new record must be on disk before it replaces the old one, or a crash could leave an
    // empty state.json.
    if (::fsync(fd.get()) != 0) return err(IoError::from_errno(errno));
    if (const int close_errno = fd.close(); close_errno != 0) return err(IoError::from_errno(close_errno));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) return err(IoError::from_errno(errno));
  return sync_dir(dir);
}

}  // namespace pelmoran::core
