#include "core/state_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>

#include "base/record_reader.h"
#include "core/beneath.h"
#include "core/large_buffer.h"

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

  StateSchema(std::string_view bytes, RecordedState& state) : bytes_(bytes), state_(state) {}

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
      file_.size = 0;
      file_.sha256 = {};
      file_.mtime = 0;
      return kLocalFile;
    }
    frame.fail(slot, {});
    return kSkip;
  }

  void map_key(JsonFrame&, std::string_view path) override { file_.path = kept(path); }

  void closed(JsonFrame& frame, std::size_t, const JsonFrame& child) override {
    if (frame.kind == kFiles && child.kind == kLocalFile) state_.files.push_back(file_);
  }

  void restart() override {
    static_cast<BuildIdentity&>(state_) = BuildIdentity{};
    state_.files.clear();
    state_.complete = false;
    state_.unescaped.clear();
    file_ = RecordedFile{};
  }

 private:
  // A view into the text stays one; a text that was unescaped into the reader's own memory is
  // kept on the side.
  std::string_view kept(std::string_view text) {
    const std::less<const char*> before;
    if (!before(text.data(), bytes_.data()) && !before(bytes_.data() + bytes_.size(), text.data() + text.size())) {
      return text;
    }
    return state_.unescaped.emplace_back(text);
  }

  bool take(int kind, std::size_t slot, const JsonScalar& value) {
    switch (kind) {
      case kState:
        if (slot < 5) return take_text(value, *identity_texts(state_)[slot]);
        if (slot == 7 && value.type == JsonValue::Type::Bool) {
          state_.complete = value.boolean;
          return true;
        }
        return false;
      case kLocalFile:
        if (slot == 0) {
          auto size = read_u64(value);
          if (size) file_.size = size.value();
          return size.ok();
        }
        if (slot == 1) {
          if (value.type != JsonValue::Type::String) return false;
          file_.sha256 = kept(value.text);
          return true;
        }
        if (auto mtime = read_u128(value)) {
          file_.mtime = *mtime;
          return true;
        }
        return false;
      case kArgs: return take_text(value, state_.args.emplace_back());
      default: return false;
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

  std::string_view bytes_;
  RecordedState& state_;
  RecordedFile file_;
};

}  // namespace

bool read_state_text(const std::filesystem::path& game_dir, std::string& buffer) {
  buffer.clear();
  // Below the game folder without following a link, and without waiting on what stands there:
  // a FIFO, a device or a link (to /dev/zero, ...) is no record.
  const ports::UniqueFd root = open_folder(game_dir);
  if (!root.valid()) return false;
  ports::UniqueFd fd = open_beneath(root.get(), ".pelmoran/state.json", O_RDONLY | O_NONBLOCK);
  if (!fd.valid()) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const auto size = static_cast<std::size_t>(st.st_size);
  if (size > kStateFileLimit) return false;
  buffer.reserve(size + 1);
  prepare_for_writing(buffer.data(), size + 1);
  buffer.resize(size + 1);
  std::size_t length = 0;
  while (true) {
    if (length == buffer.size()) {
      if (length > kStateFileLimit) return false;  // it grew meanwhile, past any record
      buffer.resize(buffer.size() * 2);
    }
    const ssize_t n = ::read(fd.get(), buffer.data() + length, buffer.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;  // never take a record cut short by a read error
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  buffer.resize(length);
  return true;
}

bool parse_recorded_state(std::string_view bytes, RecordedState& state) {
  StateSchema schema(bytes, state);
  schema.restart();
  // A written record takes some 170 bytes a file; the table is filled once, start to end.
  state.files.reserve(bytes.size() / 160);
  prepare_for_writing(state.files.data(), state.files.capacity() * sizeof(RecordedFile));
  if (!read_record(bytes, schema)) return false;
  sort_recorded_files(state.files);
  return true;
}

std::optional<RecordedState> load_recorded_state(const std::filesystem::path& game_dir) {
  RecordedState state;
  if (!read_state_text(game_dir, *state.text) || !parse_recorded_state(*state.text, state)) return std::nullopt;
  return state;
}

void sort_recorded_files(std::vector<RecordedFile>& files) {
  const auto ascending = [](const RecordedFile& a, const RecordedFile& b) { return a.path < b.path; };
  // Written records come sorted, one entry a path.
  const auto out_of_order = [](const RecordedFile& a, const RecordedFile& b) { return !(a.path < b.path); };
  if (std::adjacent_find(files.begin(), files.end(), out_of_order) == files.end()) return;
  std::stable_sort(files.begin(), files.end(), ascending);
  auto out = files.begin();
  for (auto it = files.begin(); it != files.end();) {
    auto next = std::next(it);
    while (next != files.end() && next->path == it->path) ++next;
    *out++ = *std::prev(next);  // the later entry of a repeated path
    it = next;
  }
  files.erase(out, files.end());
}

const RecordedFile* find_recorded(std::span<const RecordedFile> files, std::string_view path, std::size_t hint) {
  if (hint < files.size() && files[hint].path == path) return &files[hint];
  const auto it = std::lower_bound(files.begin(), files.end(), path,
                                   [](const RecordedFile& file, std::string_view key) { return file.path < key; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace pelmoran::core
