#pragma once
// What a launcher release's signature vouches for beside the file: its trusted comment is
// "pelmoran-launcher {version} {target}" (scripts/sign-launcher-release.sh writes it), so an
// endpoint cannot offer an old, genuinely signed build under a new version or for another system.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "updater/minisign.h"
#include "updater/version.h"

namespace pelmoran::updater {

struct SignedRelease {
  std::string version_text;
  Version version;
  std::string target;  // "{target}-{arch}", as in the endpoint's path
};

// nullopt unless the comment has exactly that form, with a semantic version and a target.
std::optional<SignedRelease> parse_release_comment(std::string_view comment);

// The signature's trusted comment held against an offer: signed by `key`, naming this `target`
// and exactly the `offered` version, which must be newer than the `running` one. The error says
// which of these failed.
Result<SignedRelease> bind_offer(const MinisignKey& key, const MinisignSignature& signature, std::string_view offered,
                                 std::string_view target, const Version& running);

}  // namespace pelmoran::updater
