/*
 * Reads a manifest from JSON text or from a parsed value through a schema. The record reader calls
 * this schema back for each scalar and each container, and each frame's kind says where in the
 * manifest the frame stands. open() chooses the kind of each nested container and creates the
 * object its scalars fill, so scalar() writes into files.back() or the engaged cdn. Any failure
 * drops the manifest whole. The file also writes the compact payload the signature covers and
 * tests content keys.
 */
#include "core/manifest.h"

#include <algorithm>
#include <array>

#include "base/json_record_writer.h"
#include "base/record_reader.h"
#include "core/large_buffer.h"

namespace pelmoran::core {
namespace {

constexpr std::array<std::string_view, 10> kManifestFields = {
    "game", "branch", "build_id", "version", "executable", "args", "total_size", "files", "signature", "cdn"};
constexpr std::array<std::string_view, 3> kFileEntryFields = {"path", "size", "sha256"};
constexpr std::array<std::string_view, 3> kCdnFields = {"base", "query", "expires"};

// args, signature and cdn may be missing.
constexpr RecordShape kManifestShape{"Manifest", kManifestFields, kManifestFields.size(), 0b0011011111};
constexpr RecordShape kFileEntryShape{"FileEntry", kFileEntryFields, kFileEntryFields.size(), 0b111};
constexpr RecordShape kCdnShape{"Cdn", kCdnFields, kCdnFields.size(), 0b111};

// On a non-string the failure is recorded for the slot and out keeps its value.
void take_string(JsonFrame& frame, std::size_t slot, const JsonScalar& value, std::string& out) {
  if (value.type == JsonValue::Type::String) {
    out.assign(value.text);
  } else {
    frame.fail(slot, invalid_type(describe_unexpected(value), "a string"));
  }
}

// read_u64 does the conversion; its error text becomes the slot's failure message.
void take_u64(JsonFrame& frame, std::size_t slot, const JsonScalar& value, std::uint64_t& out) {
  auto number = read_u64(value);
  if (number) {
    out = number.value();
  } else {
    frame.fail(slot, std::move(number).error().text());
  }
}

// Fills the manifest as the values arrive; a failed manifest is dropped whole.
class ManifestSchema final : public RecordSchema {
 public:
  enum Kind { kManifest, kFileEntry, kCdn, kArgs, kFiles };

  int top_kind() const override { return kManifest; }

  const RecordShape* shape(int kind) const override {
    switch (kind) {
      case kManifest: return &kManifestShape;
      case kFileEntry: return &kFileEntryShape;
      case kCdn: return &kCdnShape;
      default: return nullptr;
    }
  }

  void scalar(JsonFrame& frame, std::size_t slot, const JsonScalar& value) override {
    switch (frame.kind) {
      case kManifest:
        // Slots 0 to 4 are the identity strings; identity_texts gives a pointer for each of them,
        // indexed by slot.
        if (slot < 5) return take_string(frame, slot, value, *identity_texts(manifest)[slot]);
        if (slot == 6) return take_u64(frame, slot, value, manifest.total_size);
        // A null signature or cdn leaves the optional empty; a null in any other slot fails below.
        if (value.type == JsonValue::Type::Null && (slot == 8 || slot == 9)) return;  // absent
        if (slot == 8 && value.type == JsonValue::Type::String) {
          manifest.signature.emplace(value.text);
          return;
        }
        // Reached by a scalar in the args, files or cdn slot, or by a signature that is neither
        // string nor null.
        return frame.fail(slot, invalid_type(describe_unexpected(value), expected(slot)));
      case kFileEntry: {
        // open() added this entry when its object began, so back() is the entry being read.
        FileEntry& entry = manifest.files.back();
        if (slot == 1) return take_u64(frame, slot, value, entry.size);
        return take_string(frame, slot, value, slot == 0 ? entry.path : entry.sha256);
      }
      case kCdn:
        // open() engaged cdn at slot 9, so dereferencing it inside a kCdn frame is valid.
        if (slot == 2) return take_u64(frame, slot, value, manifest.cdn->expires);
        return take_string(frame, slot, value, slot == 0 ? manifest.cdn->base : manifest.cdn->query);
      // Each element is appended before its type is checked; a failure drops the whole manifest
      // anyway.
      case kArgs: return take_string(frame, slot, value, manifest.args.emplace_back());
      // A bare scalar inside files is refused, because every element must be an object.
      case kFiles: return frame.fail(slot, invalid_type(describe_unexpected(value), "struct FileEntry"));
    }
  }

  int open(JsonFrame& frame, std::size_t slot, bool array) override {
    switch (frame.kind) {
      case kManifest:
        if (slot == 5 && array) return kArgs;
        if (slot == 7 && array) {
          // Room for as many entries as the text could hold, mapped at once: growing step by
          // step would copy the list again and again, and a fault per page costs more than the
          // entries take to write. The room is about the text's own size.
          if (manifest.files.empty()) {
            // For example, 7.2 MB of text divided by 72 reserves 100000 entries. A parsed value
            // gives 0, and nothing is reserved.
            manifest.files.reserve(std::min(files_capacity, manifest.files.max_size()));
            prepare_for_writing(manifest.files.data(), manifest.files.capacity() * sizeof(FileEntry));
          }
          return kFiles;
        }
        if (slot == 9) {
          manifest.cdn.emplace();
          return kCdn;
        }
        frame.fail(slot, unexpected_container(array, expected(slot)));
        return kSkip;
      // Each object in files starts a fresh FileEntry that scalar() then fills through back().
      case kFiles: manifest.files.emplace_back(); return kFileEntry;
      case kFileEntry: frame.fail(slot, unexpected_container(array, slot == 1 ? "u64" : "a string")); return kSkip;
      case kCdn: frame.fail(slot, unexpected_container(array, slot == 2 ? "u64" : "a string")); return kSkip;
      // Covers containers nested inside args.
      default: frame.fail(slot, unexpected_container(array, "a string")); return kSkip;
    }
  }

  // Empties the manifest so that a new read starts from defaults.
  void restart() override { manifest = Manifest{}; }

  Manifest manifest;
  std::size_t files_capacity = 0;

 private:
  // What a manifest field holds, as the messages name it.
  static std::string_view expected(std::size_t slot) {
    switch (slot) {
      case 5:
      case 7: return "a sequence";
      case 6: return "u64";
      case 9: return "struct Cdn";
      default: return "a string";
    }
  }
};

// The shortest entry a valid manifest can hold: ["",0,"<64 hex digits>"], and a comma.
constexpr std::size_t kShortestEntry = 72;

template <class Input>
Result<Manifest> read_manifest(const Input& input, std::size_t text_size = 0) {
  ManifestSchema schema;
  // Dividing by the shortest possible entry bounds how many entries the text can hold.
  schema.files_capacity = text_size / kShortestEntry;
  // On failure the partly filled manifest is discarded and only the reader's error is returned.
  if (auto read = read_record(input, schema); !read) return err(std::move(read).error());
  return std::move(schema.manifest);
}

}  // namespace

Result<Manifest> manifest_from_json(const nlohmann::json& value) { return read_manifest(value); }

Result<Manifest> parse_manifest(std::string_view text) { return read_manifest(text, text.size()); }

// Each entry adds its path and digest lengths plus 56 for keys, quotes and size digits. If
// escaping needs more room, the string simply grows.
std::string signed_payload(const Manifest& manifest) {
  // Members in the byte order of their names, compact; see manifest.h.
  std::size_t estimate =
      96 + manifest.game.size() + manifest.build_id.size() + manifest.version.size() + manifest.executable.size();
  for (const auto& arg : manifest.args) estimate += arg.size() + 3;
  for (const auto& entry : manifest.files) estimate += entry.path.size() + entry.sha256.size() + 56;
  std::string out;
  out.reserve(estimate);
  prepare_for_writing(out.data(), estimate);
  JsonRecordWriter payload(out, JsonRecordWriter::Layout::kCompact);
  payload.begin_object();
  // Keys are written in the byte order of their names, not in the struct's order. The signature
  // covers exactly these bytes, so changing the order or the key names makes valid signatures
  // fail.
  payload.key("args").begin_array();
  for (const auto& arg : manifest.args) payload.string(arg);
  payload.end_array();
  payload.key("build").string(manifest.build_id);
  payload.key("executable").string(manifest.executable);
  payload.key("files").begin_array();
  for (const FileEntry& entry : manifest.files) {
    payload.begin_object();
    // Within an entry, path, sha256 and size are also in byte order.
    payload.key("path").string(entry.path);
    payload.key("sha256").string(entry.sha256);
    payload.key("size").number(entry.size);
    payload.end_object();
  }
  payload.end_array();
  payload.key("game").string(manifest.game);
  payload.key("version").string(manifest.version);
  payload.end_object();
  return out;
}

bool is_content_key(std::string_view key) {
  if (key.size() != 64) return false;
  // Every digit looked at without a branch: a digest's digits fall either way at random, and a
  // branch per digit costs more than the test.
  bool hex = true;
  for (const char c : key) {
    const auto u = static_cast<unsigned char>(c);
    // The unsigned subtraction turns any byte below '0' or 'a' into a large value, so one compare
    // checks each range. Upper-case A to F fail, and 'g' - 'a' = 6 fails too.
    hex &= (static_cast<unsigned char>(u - '0') < 10) | (static_cast<unsigned char>(u - 'a') < 6);
  }
  return hex;
}

}  // namespace pelmoran::core
