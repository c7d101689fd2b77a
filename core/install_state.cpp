#include "core/install_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "base/record_reader.h"
#include "core/beneath.h"
#include "core/json_writer.h"
#include "core/large_buffer.h"
#include "core/paths.h"
#include "ports/files.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {
namespace {

constexpr std::array<std::string_view, 8> kStateFields = {"game",       "branch", "build_id", "version",
                                                          "executable", "args",   "files",    "complete"};
constexpr std::array<std::string_view, 3> kLocalFileFields = {"size", "sha256", "mtime"};

// args and complete may be missing; the array form may leave out complete.
constexpr RecordShape kStateShape{"InstallState", kStateFields, 7, 0b01011111};
constexpr RecordShape kLocalFileShape{"LocalFile", kLocalFileFields, kLocalFileFields.size(), 0b111};

// Fills the record as the values arrive. A refused record is absent whatever the reason, so the
// failures carry no text of their own.
class StateSchema final : public RecordSchema {
 public:
  enum Kind { kState, kLocalFile, kArgs, kFiles };

  int top_kind() const override { return kState; }

  const RecordShape* shape(int kind) const override {
    switch (kind) {
      case kState: return &kStateShape;
      case kLocalFile: return &kLocalFileShape;
      default: return nullptr;
    }
  }

  void scalar(JsonFrame& frame, std::size_t slot, const JsonScalar& value) override {
    if (!take(frame.kind, slot, value)) frame.fail(slot, {});
  }

  int open(JsonFrame& frame, std::size_t slot, bool array) override {
    if (frame.kind == kState && slot == 5 && array) return kArgs;
    if (frame.kind == kState && slot == 6 && !array) return kFiles;
    if (frame.kind == kFiles) {
      file_ = LocalFile{};
      return kLocalFile;
    }
    frame.fail(slot, {});
    return kSkip;
  }

  void map_key(JsonFrame&, std::string_view path) override { path_.assign(path); }

  void closed(JsonFrame& frame, std::size_t, const JsonFrame& child) override {
    // A repeated path: the later entry counts. Written records come in order, so the hint holds.
    if (frame.kind == kFiles && child.kind == kLocalFile) {
      state.files.insert_or_assign(state.files.end(), std::move(path_), std::move(file_));
    }
  }

  void restart() override {
    state = InstallState{};
    path_.clear();
    file_ = LocalFile{};
  }

  InstallState state;

 private:
  bool take(int kind, std::size_t slot, const JsonScalar& value) {
    switch (kind) {
      case kState:
        if (slot < 5) return take_text(value, *identity_texts(state)[slot]);
        if (slot == 7 && value.type == JsonValue::Type::Bool) {
          state.complete = value.boolean;
          return true;
        }
        return false;
      case kLocalFile:
        if (slot == 0) {
          auto size = read_u64(value);
          if (size) file_.size = size.value();
          return size.ok();
        }
        if (slot == 1) return take_text(value, file_.sha256);
        if (auto mtime = read_u128(value)) {
          file_.mtime = *mtime;
          return true;
        }
        return false;
      case kArgs:
        return take_text(value, state.args.emplace_back());
      default:
        return false;
    }
  }

  static bool take_text(const JsonScalar& value, std::string& out) {
    if (value.type != JsonValue::Type::String) return false;
    out.assign(value.text);
    return true;
  }

  static std::optional<Uint128> read_u128(const JsonScalar& value) {
    if (value.type != JsonValue::Type::Unsigned) return std::nullopt;
    if (value.text.empty()) return value.number;
    return parse_uint128(value.text);
  }

  std::string path_;
  LocalFile file_;
};

}  // namespace

Uint128 mtime_of(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  // Last-write times are kept in 100 ns units: what is below is dropped.
  const auto units = static_cast<Uint128>(st.st_mtim.tv_nsec) / 100u;
  return static_cast<Uint128>(st.st_mtim.tv_sec) * 1'000'000'000u + units * 100u;
}

std::optional<InstallState> parse_state(std::string_view bytes) {
  StateSchema schema;
  if (!read_record(bytes, schema)) return std::nullopt;
  return std::move(schema.state);
}

std::string state_to_text(const InstallState& state) {
  std::string out;
  append_state_text(out, state);
  return out;
}

void append_state_text(std::string& out, const InstallState& state) {
  std::size_t estimate = 192 + state.game.size() + state.branch.size() + state.build_id.size() +
                         state.version.size() + state.executable.size();
  for (const auto& arg : state.args) estimate += arg.size() + 8;
  for (const auto& [path, file] : state.files) estimate += path.size() + file.sha256.size() + 100;
  out.reserve(out.size() + estimate);

  const auto text_member = [&out](const char* head, const std::string& value) {
    out += head;
    append_json_string(out, value);
    out += ",\n";
  };
  out += "{\n";
  text_member("  \"game\": ", state.game);
  text_member("  \"branch\": ", state.branch);
  text_member("  \"build_id\": ", state.build_id);
  text_member("  \"version\": ", state.version);
  text_member("  \"executable\": ", state.executable);
  out += "  \"args\": ";
  if (state.args.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (std::size_t i = 0; i < state.args.size(); ++i) {
      out += "    ";
      append_json_string(out, state.args[i]);
      out += i + 1 < state.args.size() ? ",\n" : "\n";
    }
    out += "  ]";
  }
  out += ",\n  \"files\": ";
  if (state.files.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    std::size_t left = state.files.size();
    for (const auto& [path, file] : state.files) {
      out += "    ";
      append_json_string(out, path);
      out += ": {\n      \"size\": ";
      append_decimal(out, file.size);
      out += ",\n      \"sha256\": ";
      append_json_string(out, file.sha256);
      out += ",\n      \"mtime\": ";
      append_decimal(out, file.mtime);
      out += --left > 0 ? "\n    },\n" : "\n    }\n";
    }
    out += "  }";
  }
  out += ",\n  \"complete\": ";
  out += state.complete ? "true" : "false";
  out += "\n}";
}

std::optional<InstallState> load_state(const std::filesystem::path& game_dir) {
  std::string buffer;
  return load_state(game_dir, buffer);
}

std::optional<InstallState> load_state(const std::filesystem::path& game_dir, std::string& buffer) {
  buffer.clear();
  // Below the game folder without following a link, and without waiting on what stands there:
  // a FIFO, a device or a link (to /dev/zero, ...) is no record.
  const ports::UniqueFd root = open_folder(game_dir);
  if (!root.valid()) return std::nullopt;
  ports::UniqueFd fd = open_beneath(root.get(), ".pelmoran/state.json", O_RDONLY | O_NONBLOCK);
  if (!fd.valid()) return std::nullopt;
  // The whole text in one piece, parsed from memory; a caller that saves afterwards reuses the
  // same memory for the new text.
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > kStateFileLimit) return std::nullopt;
  // Room for a new text a little longer than the old (pages not written cost nothing).
  buffer.reserve(size + size / 4 + 4096);
  prepare_for_writing(buffer.data(), size + 1);
  buffer.resize(size + 1);
  std::size_t length = 0;
  while (true) {
    if (length == buffer.size()) {
      if (length > kStateFileLimit) return std::nullopt;  // it grew meanwhile, past any record
      buffer.resize(buffer.size() * 2);
    }
    const ssize_t n = ::read(fd.get(), buffer.data() + length, buffer.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;  // never take a record cut short by a read error
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  buffer.resize(length);
  return parse_state(buffer);
}

Result<void> save_state(const InstallState& state, const std::filesystem::path& game_dir) {
  std::string buffer;
  return save_state(state, game_dir, buffer);
}

Result<void> save_state(const InstallState& state, const std::filesystem::path& game_dir,
                                 std::string& buffer) {
  const std::filesystem::path dir = state_dir(game_dir);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(Error::io(ec));
  // The folder the record goes to must be the engine's own, not a link to somewhere else.
  const ports::UniqueFd root = open_folder(game_dir);
  if (!root.valid() || !open_beneath(root.get(), kEngineFolder, O_PATH | O_DIRECTORY).valid()) {
    return err(Error::io(errno));
  }

  buffer.clear();
  append_state_text(buffer, state);
  // The new record must be on disk before it replaces the old one, or a crash could leave an
  // empty state.json; the temporary file keeps the name that tools and the uninstall expect.
  return ports::replace_file(dir / "state.json", buffer, ports::ReplaceOptions{.temp_name = "state.json.tmp"});
}

}  // namespace pelmoran::core
