#include "shell/settings.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "base/fatal.h"
#include "core/paths.h"
#include "ports/app_dirs.h"
#include "ports/files.h"
#include "shell/app_state.h"

namespace pelmoran::shell {
namespace {

using nlohmann::json;

constexpr std::size_t kFieldCount = 11;

// Builds a DOM from SAX events, refusing a key given twice in the top-level object (the record's
// own members; nested maps keep the last value, as a map does).
class StrictSettingsSax : public nlohmann::json_sax<json> {
 public:
  json root;

  bool null() override { return put(json(nullptr)) != nullptr; }
  bool boolean(bool value) override { return put(json(value)) != nullptr; }
  bool number_integer(number_integer_t value) override { return put(json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return put(json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) override { return put(json(value)) != nullptr; }
  bool string(string_t& value) override { return put(json(std::move(value))) != nullptr; }
  bool binary(binary_t&) override { return false; }

  bool start_object(std::size_t) override { return open(json::object()); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }

  bool key(string_t& value) override {
    if (stack_.size() == 1 && !top_keys_.insert(value).second) return false;
    key_ = std::move(value);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  json* put(json value) {
    if (stack_.empty()) {
      root = std::move(value);
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  bool open(json container) {
    json* slot = put(std::move(container));
    stack_.push_back(slot);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<json*> stack_;
  std::string key_;
  std::set<std::string> top_keys_;
};

std::string invalid_type(const json& found, std::string_view expected) {
  return "invalid type: " + describe_json_value(found) + ", expected " + std::string(expected);
}

// Each field reader returns an empty text on success, else the reader's message.
std::string read_string(const json& v, std::string& out) {
  if (!v.is_string()) return invalid_type(v, "a string");
  out = v.get<std::string>();
  return {};
}

std::string read_optional_string(const json& v, std::optional<std::string>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  std::string text;
  if (auto err = read_string(v, text); !err.empty()) return err;
  out = std::move(text);
  return {};
}

std::string read_u64(const json& v, std::uint64_t& out) {
  if (v.is_number_unsigned()) {
    out = v.get<std::uint64_t>();
    return {};
  }
  if (v.is_number_integer()) {
    const auto signed_value = v.get<std::int64_t>();
    if (signed_value >= 0) {
      out = static_cast<std::uint64_t>(signed_value);
      return {};
    }
    return "invalid value: integer `" + std::to_string(signed_value) + "`, expected u64";
  }
  return invalid_type(v, "u64");
}

std::string read_optional_f64(const json& v, std::optional<double>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_number()) return invalid_type(v, "f64");
  out = v.get<double>();
  return {};
}

std::string read_bool(const json& v, bool& out) {
  if (!v.is_boolean()) return invalid_type(v, "a boolean");
  out = v.get<bool>();
  return {};
}

std::string read_branches(const json& v, std::unordered_map<std::string, std::string>& out) {
  if (!v.is_object()) return invalid_type(v, "a map");
  std::unordered_map<std::string, std::string> branches;
  for (const auto& [key, value] : v.items()) {
    std::string text;
    if (auto err = read_string(value, text); !err.empty()) return err;
    branches[key] = std::move(text);
  }
  out = std::move(branches);
  return {};
}

// Field number `index` (table order) from `v`.
std::string read_field(std::size_t index, const json& v, Settings& s) {
  switch (index) {
    case 0: return read_string(v, s.api_url);
    case 1: return read_optional_string(v, s.library_dir);
    case 2: return read_u64(v, s.concurrency);
    case 3: return read_optional_f64(v, s.max_mbps);
    case 4: return read_bool(v, s.close_to_tray);
    case 5: return read_bool(v, s.start_minimized);
    case 6: return read_bool(v, s.effects);
    case 7: return read_bool(v, s.discord_rpc);
    case 8: return read_bool(v, s.notifications);
    case 9: return read_bool(v, s.auto_update_games);
    default: return read_branches(v, s.branches);
  }
}

constexpr std::array<std::string_view, kFieldCount> kKeys = {
    "api_url", "library_dir", "concurrency", "max_mbps", "close_to_tray", "start_minimized",
    "effects", "discord_rpc", "notifications", "auto_update_games", "branches"};
constexpr std::size_t kEffects = 6;

std::optional<std::size_t> field_index(std::string_view key) {
  if (key == "starfield") return kEffects;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return i;
  }
  return std::nullopt;
}

void append_json_string(std::string& out, std::string_view text) {
  out += json(std::string(text)).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

Settings default_settings() { return Settings{}; }

std::string describe_json_value(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case json::value_t::number_unsigned: return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case json::value_t::number_integer: return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case json::value_t::number_float: return "floating point `" + format_f64(value.get<double>()) + "`";
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    case json::value_t::string: {
      std::string out = "string \"";
      for (unsigned char c : value.get_ref<const std::string&>()) {
        switch (c) {
          case '"': out += "\\\""; break;
          case '\\': out += "\\\\"; break;
          case '\n': out += "\\n"; break;
          case '\r': out += "\\r"; break;
          case '\t': out += "\\t"; break;
          default:
            if (c < 0x20 || c == 0x7f) {
              char buf[12];
              std::snprintf(buf, sizeof buf, "\\u{%x}", c);
              out += buf;
            } else {
              out += static_cast<char>(c);
            }
        }
      }
      return out + "\"";
    }
    default: return "a value";
  }
}

std::variant<Settings, std::string> settings_from_value(const json& value) {
  Settings settings = default_settings();
  if (value.is_object()) {
    std::array<bool, kFieldCount> seen{};
    for (const auto& [key, member] : value.items()) {
      const auto index = field_index(key);
      if (!index) continue;
      if (seen[*index]) return "duplicate field `" + std::string(kKeys[*index]) + "`";
      seen[*index] = true;
      if (auto err = read_field(*index, member, settings); !err.empty()) return err;
    }
    return settings;
  }
  if (value.is_array()) {
    if (value.size() > kFieldCount) {
      return "invalid length " + std::to_string(value.size()) + ", expected fewer elements in array";
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (auto err = read_field(i, value[i], settings); !err.empty()) return err;
    }
    return settings;
  }
  return invalid_type(value, "struct Settings");
}

std::optional<Settings> parse_settings_text(std::string_view text) {
  // Only JSON whitespace may come before the value, which must be an object or an array (the
  // parser would otherwise skip a byte-order mark).
  const auto first = text.find_first_not_of(" \t\n\r");
  if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;
  StrictSettingsSax sax;
  if (!json::sax_parse(text, &sax, json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false)) {
    return std::nullopt;
  }
  auto read = settings_from_value(sax.root);
  if (auto* settings = std::get_if<Settings>(&read)) return std::move(*settings);
  return std::nullopt;
}

std::string format_f64(double value) {
  if (!std::isfinite(value)) return "null";
  std::array<char, 64> buf{};
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  auto exp_text = sci.substr(e + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // The value is 0.DIGITS * 10^point; plain notation for moderate magnitudes, else exponent form.
  const int length = static_cast<int>(digits.size());
  const int point = exponent + 1;
  const int zeros_after = point - length;
  if (zeros_after >= 0 && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(zeros_after), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
  return out;
}

std::string settings_to_json_text(const Settings& s) {
  std::string out = "{\n  \"api_url\": ";
  append_json_string(out, s.api_url);
  out += ",\n  \"library_dir\": ";
  if (s.library_dir) {
    append_json_string(out, *s.library_dir);
  } else {
    out += "null";
  }
  out += ",\n  \"concurrency\": " + std::to_string(s.concurrency);
  out += ",\n  \"max_mbps\": " + (s.max_mbps ? format_f64(*s.max_mbps) : std::string("null"));
  const auto boolean = [&out](std::string_view key, bool value) {
    out += ",\n  \"";
    out += key;
    out += value ? "\": true" : "\": false";
  };
  boolean("close_to_tray", s.close_to_tray);
  boolean("start_minimized", s.start_minimized);
  boolean("effects", s.effects);
  boolean("discord_rpc", s.discord_rpc);
  boolean("notifications", s.notifications);
  boolean("auto_update_games", s.auto_update_games);
  out += ",\n  \"branches\": {";
  bool first = true;
  for (const auto& [slug, branch] : s.branches) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    append_json_string(out, slug);
    out += ": ";
    append_json_string(out, branch);
  }
  out += first ? "}" : "\n  }";
  out += "\n}";
  return out;
}

std::filesystem::path settings_path() {
  auto dir = ports::roaming_app_dir();
  if (!dir) fatal_stop("config dir");
  return *dir / "settings.json";
}

Settings read_settings_file(const std::filesystem::path& file) {
  // A folder where the file should be, or no file at all, reads as the defaults.
  auto text = ports::read_file(file);
  if (!text) return default_settings();
  auto parsed = parse_settings_text(*text);
  return parsed ? std::move(*parsed) : default_settings();
}

Settings load_settings() { return read_settings_file(settings_path()); }

std::error_code write_settings_file(const std::filesystem::path& file, const Settings& settings) {
  std::error_code ec;
  const auto dir = file.parent_path();
  if (!dir.empty()) {
    std::filesystem::create_directories(dir, ec);
    if (ec) return ec;
  }
  // Through a temporary file, so an interrupted save never leaves a truncated settings.json.
  auto written = ports::replace_file(file, settings_to_json_text(settings), ports::ReplaceOptions{.mode = 0666});
  if (!written) return std::error_code(written.error().code != 0 ? written.error().code : EIO, std::system_category());
  return {};
}

std::error_code save_settings_file(const Settings& settings) {
  return write_settings_file(settings_path(), settings);
}

std::filesystem::path games_dir(const Settings& settings) {
  if (settings.library_dir && !settings.library_dir->empty()) return std::filesystem::path(*settings.library_dir);
  auto dir = ports::local_app_dir();
  if (!dir) fatal_stop("data dir");
  return *dir / "games";
}

std::variant<std::filesystem::path, AppError> game_dir_for_slug(AppState& state, std::string_view slug) {
  if (!core::is_valid_slug(slug)) return AppError::other("bad slug");
  return state.settings.with([slug](Settings& settings) { return games_dir(settings) / slug; });
}

}  // namespace pelmoran::shell
