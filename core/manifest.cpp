#include "core/manifest.h"

#include <array>

#include "core/strict_json.h"
#include "shell/fatal.h"

namespace pelmoran::core {
namespace {

constexpr std::array<std::string_view, 10> kManifestFields = {
    "game", "branch", "build_id", "version", "executable", "args", "total_size", "files", "signature", "cdn"};
constexpr std::array<std::string_view, 3> kFileEntryFields = {"path", "size", "sha256"};
constexpr std::array<std::string_view, 3> kCdnFields = {"base", "query", "expires"};

using Error = std::string;

// Assigns a required string member or reports why it cannot.
std::optional<Error> take_string(const JsonValue* slot, std::string_view name, std::string& out) {
  if (!slot) return missing_field(name);
  auto text = read_string(*slot);
  if (!text) return std::move(text).error();
  out = std::move(text).value();
  return std::nullopt;
}

std::optional<Error> take_u64(const JsonValue* slot, std::string_view name, std::uint64_t& out) {
  if (!slot) return missing_field(name);
  auto number = read_u64(*slot);
  if (!number) return std::move(number).error();
  out = number.value();
  return std::nullopt;
}

Result<FileEntry, Error> read_file_entry(const JsonValue& value) {
  auto fields = record_fields(value, "FileEntry", kFileEntryFields, kFileEntryFields.size());
  if (!fields) return err(std::move(fields).error());
  const auto& slot = fields.value();
  FileEntry entry;
  if (auto e = take_string(slot[0], "path", entry.path)) return err(std::move(*e));
  if (auto e = take_u64(slot[1], "size", entry.size)) return err(std::move(*e));
  if (auto e = take_string(slot[2], "sha256", entry.sha256)) return err(std::move(*e));
  return entry;
}

Result<Cdn, Error> read_cdn(const JsonValue& value) {
  auto fields = record_fields(value, "Cdn", kCdnFields, kCdnFields.size());
  if (!fields) return err(std::move(fields).error());
  const auto& slot = fields.value();
  Cdn cdn;
  if (auto e = take_string(slot[0], "base", cdn.base)) return err(std::move(*e));
  if (auto e = take_string(slot[1], "query", cdn.query)) return err(std::move(*e));
  if (auto e = take_u64(slot[2], "expires", cdn.expires)) return err(std::move(*e));
  return cdn;
}

Result<Manifest, Error> read_manifest(const JsonValue& value) {
  auto fields = record_fields(value, "Manifest", kManifestFields, kManifestFields.size());
  if (!fields) return err(std::move(fields).error());
  const auto& slot = fields.value();
  Manifest m;
  if (auto e = take_string(slot[0], "game", m.game)) return err(std::move(*e));
  if (auto e = take_string(slot[1], "branch", m.branch)) return err(std::move(*e));
  if (auto e = take_string(slot[2], "build_id", m.build_id)) return err(std::move(*e));
  if (auto e = take_string(slot[3], "version", m.version)) return err(std::move(*e));
  if (auto e = take_string(slot[4], "executable", m.executable)) return err(std::move(*e));
  if (slot[5]) {
    auto args = read_string_list(*slot[5]);
    if (!args) return err(std::move(args).error());
    m.args = std::move(args).value();
  }
  if (auto e = take_u64(slot[6], "total_size", m.total_size)) return err(std::move(*e));
  if (!slot[7]) return err(missing_field("files"));
  if (slot[7]->type != JsonValue::Type::Array) {
    return err("invalid type: " + describe_unexpected(*slot[7]) + ", expected a sequence");
  }
  m.files.reserve(slot[7]->items.size());
  for (const auto& item : slot[7]->items) {
    auto entry = read_file_entry(item);
    if (!entry) return err(std::move(entry).error());
    m.files.push_back(std::move(entry).value());
  }
  if (slot[8] && slot[8]->type != JsonValue::Type::Null) {
    auto signature = read_string(*slot[8]);
    if (!signature) return err(std::move(signature).error());
    m.signature = std::move(signature).value();
  }
  if (slot[9] && slot[9]->type != JsonValue::Type::Null) {
    auto cdn = read_cdn(*slot[9]);
    if (!cdn) return err(std::move(cdn).error());
    m.cdn = std::move(cdn).value();
  }
  return m;
}

}  // namespace

Result<Manifest, std::string> manifest_from_json(const nlohmann::json& value) {
  auto tree = from_nlohmann(value);
  if (!tree) return err(std::move(tree).error());
  return read_manifest(tree.value());
}

Result<Manifest, std::string> parse_manifest(std::string_view text) {
  auto tree = parse_strict_json(text);
  if (!tree) return err(std::move(tree).error());
  return read_manifest(tree.value());
}

std::string signed_payload(const Manifest& manifest) {
  // nlohmann::json keeps object members sorted by name, which is exactly the signed order
  // (args, build, executable, files, game, version; path, sha256, size); dump() is compact,
  // escapes only what JSON requires and writes other characters as UTF-8.
  nlohmann::json files = nlohmann::json::array();
  for (const FileEntry& entry : manifest.files) {
    files.push_back(nlohmann::json{{"path", entry.path}, {"sha256", entry.sha256}, {"size", entry.size}});
  }
  nlohmann::json payload = {
      {"args", manifest.args},
      {"build", manifest.build_id},
      {"executable", manifest.executable},
      {"files", std::move(files)},
      {"game", manifest.game},
      {"version", manifest.version},
  };
  try {
    return payload.dump();
  } catch (const nlohmann::json::exception&) {
    shell::fatal_stop("serializable");
  }
}

bool is_content_key(std::string_view key) {
  if (key.size() != 64) return false;
  for (char c : key) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace pelmoran::core
