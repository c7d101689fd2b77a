/*
 * Converts Settings to and from the text of settings.json. parse_settings_text parses strictly and
 * settings_from_value converts an nlohmann value into the same JsonValue tree, then both go
 * through read_settings. read_settings starts from the defaults, maps each member name to a field
 * index and fills that field through read_field, so absent fields keep their defaults.
 * settings_to_json_text writes the keys in kKeys order and writes max_mbps through format_f64, so
 * the number reads back as the same double.
 */
#include "shell/settings_json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <set>

#include "base/json_record_writer.h"
#include "base/strict_json.h"

namespace pelmoran::shell {
namespace {

using nlohmann::json;

// kFieldCount, the order of kKeys and the cases of read_field must agree. Index 10, branches, is
// reached through read_field's default case.
constexpr std::size_t kFieldCount = 11;

constexpr std::array<std::string_view, kFieldCount> kKeys = {
    "api_url", "library_dir", "concurrency",   "max_mbps",          "close_to_tray", "start_minimized",
    "effects", "discord_rpc", "notifications", "auto_update_games", "branches"};
// Position of "effects" in kKeys, shared by its second name "starfield".
constexpr std::size_t kEffects = 6;

std::optional<std::size_t> field_index(std::string_view key) {
  // Both names map to index 6, so giving both is caught as a duplicate by the `seen` array.
  if (key == "starfield") return kEffects;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return i;
  }
  return std::nullopt;
}

template <class T>
Result<void> assign(Result<T> read, T& out) {
  if (!read) return err(std::move(read).error());
  out = std::move(read).value();
  return {};
}

Result<void> read_optional_string(const JsonValue& v, std::optional<std::string>& out) {
  // JSON null clears the field. A string, including "", is kept as given.
  if (v.type == JsonValue::Type::Null) {
    out.reset();
    return {};
  }
  std::string text;
  if (auto read = assign(read_string(v), text); !read) return read;
  out = std::move(text);
  return {};
}

// Any JSON number; its text as written gives the nearest double.
Result<void> read_optional_f64(const JsonValue& v, std::optional<double>& out) {
  using Type = JsonValue::Type;
  if (v.type == Type::Null) {
    out.reset();
    return {};
  }
  // Any of the three number types is accepted; strings, booleans and the rest are refused as not
  // an "f64".
  if (v.type != Type::Unsigned && v.type != Type::Negative && v.type != Type::Float) {
    return err(Error::other(invalid_type(describe_unexpected(v), "f64")));
  }
  double number = 0;
  // Parses the number's source text, so "1e2" gives 100.0 and "0.1" gives the double nearest 0.1.
  std::from_chars(v.text.data(), v.text.data() + v.text.size(), number);
  out = number;
  return {};
}

// A map keeps the last value of a key given twice.
Result<void> read_branches(const JsonValue& v, std::unordered_map<std::string, std::string>& out) {
  // Every value must be a string: {"slug": 1} fails. The map is built locally and moved into `out`
  // only when all members have been read.
  if (v.type != JsonValue::Type::Object) return err(Error::other(invalid_type(describe_unexpected(v), "a map")));
  std::unordered_map<std::string, std::string> branches;
  for (const auto& [key, value] : v.members) {
    std::string text;
    if (auto read = assign(read_string(value), text); !read) return read;
    branches[key] = std::move(text);
  }
  out = std::move(branches);
  return {};
}

// Field number `index` (table order) from `v`.
Result<void> read_field(std::size_t index, const JsonValue& v, Settings& s) {
  // Cases follow kKeys order: 0 is api_url and 9 is auto_update_games.
  switch (index) {
    case 0: return assign(read_string(v), s.api_url);
    case 1: return read_optional_string(v, s.library_dir);
    case 2: return assign(read_u64(v), s.concurrency);
    case 3: return read_optional_f64(v, s.max_mbps);
    case 4: return assign(read_bool(v), s.close_to_tray);
    case 5: return assign(read_bool(v), s.start_minimized);
    case 6: return assign(read_bool(v), s.effects);
    case 7: return assign(read_bool(v), s.discord_rpc);
    case 8: return assign(read_bool(v), s.notifications);
    case 9: return assign(read_bool(v), s.auto_update_games);
    default: return read_branches(v, s.branches);
  }
}

// The rules of every record (base/strict_json.h), with "starfield" as a second name of effects:
// members in any order, other names skipped, any name given twice (and effects under both names)
// refused, or the fields in order as an array. The first failure, in reading order, is the answer.
Result<Settings> read_settings(const JsonValue& value) {
  Settings settings = default_settings();
  if (value.type == JsonValue::Type::Object) {
    // `seen` catches a field given twice under either of its names. `names` catches a repeated
    // unknown name, which would otherwise be skipped.
    std::array<bool, kFieldCount> seen{};
    std::set<std::string_view> names;
    for (const auto& [key, member] : value.members) {
      const auto index = field_index(key);
      // A repeated name is refused here only when it is unknown. Known names fall through to the
      // `seen` check, which reports the name from kKeys. For example,
      // {"starfield":true,"effects":false} gives "duplicate field `effects`". The string_views in
      // `names` point into `value` and stay valid while it does.
      if (!names.insert(key).second && !index) return err(Error::other("duplicate field `" + key + "`"));
      if (!index) continue;
      if (seen[*index]) return err(Error::other("duplicate field `" + std::string(kKeys[*index]) + "`"));
      seen[*index] = true;
      if (auto read = read_field(*index, member, settings); !read) return err(std::move(read).error());
    }
    return settings;
  }
  if (value.type == JsonValue::Type::Array) {
    // An array of up to 11 items fills the leading fields in order; ["u"] sets only api_url and
    // leaves the rest at their defaults.
    if (value.items.size() > kFieldCount) {
      return err(
          Error::other("invalid length " + std::to_string(value.items.size()) + ", expected fewer elements in array"));
    }
    for (std::size_t i = 0; i < value.items.size(); ++i) {
      if (auto read = read_field(i, value.items[i], settings); !read) return err(std::move(read).error());
    }
    return settings;
  }
  // Strings, numbers, booleans and null at the top level are refused.
  return err(Error::other(invalid_type(describe_unexpected(value), "struct Settings")));
}

}  // namespace

Result<Settings> settings_from_value(const json& value) {
  auto tree = from_nlohmann(value);
  // A value that cannot be converted to the tree fails before any field is read.
  if (!tree) return err(std::move(tree).error());
  return read_settings(tree.value());
}

std::optional<Settings> parse_settings_text(std::string_view text) {
  auto tree = parse_strict_json(text);
  // Every failure, parse or field, becomes nullopt and the message is dropped.
  if (!tree) return std::nullopt;
  auto settings = read_settings(tree.value());
  if (!settings) return std::nullopt;
  return std::move(settings).value();
}

// Shortest scientific text split into digits and exponent, then re-laid out. 2.5 gives "2.5e+00",
// digits "25", point 1, so "2.5". 5.0 gives digits "5", point 1, zeros_after 0, so "5.0". 1e20
// gives point 21, so "1e20". 0.001 gives point -2, so "0.001". 1e-7 gives point -6, so "1e-7".
std::string format_f64(double value) {
  if (!std::isfinite(value)) return "null";
  std::array<char, 64> buf{};
  // With no precision given, to_chars writes the shortest text that reads back to the same double;
  // 64 bytes hold any such double.
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  std::string_view sci(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));
  std::string out;
  // The sign is moved to the output first so that `digits` holds only digits. -0.0 comes out as
  // "-0.0".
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
  // std::from_chars for int does not accept a leading '+', so it is stripped from "e+20".
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

  // The value is 0.DIGITS * 10^point; plain notation for moderate magnitudes, else exponent form.
  const int length = static_cast<int>(digits.size());
  // `point` is where the decimal point falls within `digits`. zeros_after is how many zeros a
  // whole number needs after them.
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
    // Large or tiny values use one leading digit, the rest after '.', and the exponent point - 1.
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
  std::string out;
  JsonRecordWriter record(out, JsonRecordWriter::Layout::kIndented);
  record.begin_object();
  record.key("api_url").string(s.api_url);
  record.key("library_dir");
  if (s.library_dir) {
    record.string(*s.library_dir);
  } else {
    record.null();
  }
  record.key("concurrency").number(s.concurrency);
  // Written as raw text. An absent or non-finite value becomes null, which reads back as nullopt.
  record.key("max_mbps").literal(s.max_mbps ? format_f64(*s.max_mbps) : std::string("null"));
  record.key("close_to_tray").boolean(s.close_to_tray);
  record.key("start_minimized").boolean(s.start_minimized);
  record.key("effects").boolean(s.effects);
  record.key("discord_rpc").boolean(s.discord_rpc);
  record.key("notifications").boolean(s.notifications);
  record.key("auto_update_games").boolean(s.auto_update_games);
  record.key("branches").begin_object();
  for (const auto& [slug, branch] : s.branches) record.key(slug).string(branch);
  record.end_object();
  record.end_object();
  return out;
}

}  // namespace pelmoran::shell
