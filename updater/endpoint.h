#pragma once
// The update endpoint: its address and what it answers.
//
// GET {endpoint} with {{target}}, {{arch}} and {{current_version}} filled in:
//   204 No Content           no update for this launcher;
//   200 with a JSON object    {"version": "0.4.0", "url": "https://...", "signature": "...",
//                             "notes": "...", "pub_date": "2024-05-01T12:00:00Z"}
// `version` is a semantic version, `url` the HTTPS address of the package, which is the new program
// file itself, and `signature` the text of the package's minisign signature file. `notes` and
// `pub_date` may be missing or null; other members are ignored; any of these five given twice is
// refused.
// Any other status is a failed check. Which addresses are spoken to: allowed_addresses.h.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/allowed_addresses.h"
#include "updater/version.h"

namespace pelmoran::updater {

struct EndpointValues {
  std::string_view target;
  std::string_view arch;
  std::string_view current_version;
};

// Every placeholder replaced.
std::string fill_endpoint(std::string_view endpoint, const EndpointValues& values);

struct Release {
  std::string version_text;
  Version version;
  std::string url;
  std::string signature;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

// The endpoint's answer: nullopt for 204; an error text for anything else but a valid 200.
// The package's `url` must be an allowed address under `plain`.
Result<std::optional<Release>> parse_endpoint_answer(long status, std::string_view body,
                                                     PlainHttp plain = PlainHttp::Refused);

}  // namespace pelmoran::updater
