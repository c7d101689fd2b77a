/*
 * Builds the update endpoint's address from a template and turns the endpoint's HTTP answer into a
 * Release. fill_endpoint fills in each placeholder by plain text replacement.
 * parse_endpoint_answer reads the status first and then parses the body as strict JSON. It picks
 * out the five known members through record_fields and checks them in order: the three required
 * strings, the version's syntax, the package address under the caller's PlainHttp, a non-empty
 * signature, and then the two optional texts.
 */
#include "updater/endpoint.h"

#include <array>

#include "base/strict_json.h"
#include "core/http_client.h"
#include "updater/allowed_addresses.h"

namespace pelmoran::updater {
namespace {

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes after the inserted text, so a value that itself contains the placeholder is
  // not expanded again.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

Result<std::optional<std::string>> optional_text(const JsonValue* value) {
  // A missing member and an explicit JSON null both give nullopt; any other type that is not a
  // string is an error.
  if (value == nullptr || value->type == JsonValue::Type::Null) return std::optional<std::string>();
  auto text = read_string(*value);
  if (!text) return err(std::move(text).error());
  return std::optional<std::string>(std::move(text).value());
}

}  // namespace

std::string fill_endpoint(std::string_view endpoint, const EndpointValues& values) {
  std::string url(endpoint);
  replace_all(url, "{{target}}", values.target);
  replace_all(url, "{{arch}}", values.arch);
  replace_all(url, "{{current_version}}", values.current_version);
  return url;
}

Result<std::optional<Release>> parse_endpoint_answer(long status, std::string_view body, PlainHttp plain) {
  if (status == 204) return std::optional<Release>();
  // Every other status is a failure, other 2xx codes included.
  if (status != 200) return err("the update endpoint answered " + core::http_status_text(status));

  auto tree = parse_strict_json(body);
  if (!tree) return err("the update endpoint's answer is not JSON: " + tree.error().text());
  if (tree->type != JsonValue::Type::Object) {
    return err(std::string("the update endpoint's answer is not an object"));
  }
  static constexpr std::array<std::string_view, 5> kNames = {"version", "url", "signature", "notes", "pub_date"};
  auto fields = record_fields(*tree, "Release", kNames, kNames.size());
  if (!fields) return err("the update endpoint's answer is not valid: " + fields.error().text());
  const auto& f = fields.value();

  auto invalid = [](std::string_view name, const std::string& why) {
    return err("the update endpoint's answer is not valid: `" + std::string(name) + "`: " + why);
  };
  Release release;
  // Indices 0 to 2 of kNames are the required members version, url and signature, assigned in that
  // order by the conditional below.
  for (std::size_t i = 0; i < 3; ++i) {
    if (f[i] == nullptr) return invalid(kNames[i], missing_field(kNames[i]));
    auto text = read_string(*f[i]);
    if (!text) return invalid(kNames[i], text.error().text());
    (i == 0 ? release.version_text : i == 1 ? release.url : release.signature) = std::move(text).value();
  }
  auto version = parse_version(release.version_text);
  if (!version) return invalid("version", "not a semantic version");
  release.version = std::move(*version);
  if (!is_allowed_address(release.url, plain)) return invalid("url", "not an HTTPS address");
  if (release.signature.empty()) return invalid("signature", "empty");
  auto notes = optional_text(f[3]);
  if (!notes) return invalid("notes", notes.error().text());
  auto pub_date = optional_text(f[4]);
  if (!pub_date) return invalid("pub_date", pub_date.error().text());
  release.notes = std::move(notes).value();
  release.pub_date = std::move(pub_date).value();
  return std::optional<Release>(std::move(release));
}

}  // namespace pelmoran::updater
