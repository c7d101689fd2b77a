/*
 * Checks that a minisign signature's trusted comment names the same release an endpoint offers.
 * parse_release_comment splits "pelmoran-launcher {version} {target}" into a SignedRelease.
 * bind_offer first has verify_trusted_comment vouch for that comment, then parses it and holds its
 * target, version text and version order against the offer. It refuses with a text naming the
 * first check that failed.
 */
#include "updater/signed_release.h"

#include <algorithm>

namespace pelmoran::updater {
namespace {

constexpr std::string_view kProduct = "pelmoran-launcher";

// A target must be one or more lowercase ASCII letters, digits, '-' or '_'. An empty target,
// uppercase letters or a space make it fail.
bool is_target(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

}  // namespace

std::optional<SignedRelease> parse_release_comment(std::string_view comment) {
  // The product name must be followed by a space. The size test comes before the index, so a
  // comment of just "pelmoran-launcher" is refused without reading past its end.
  if (!comment.starts_with(kProduct) || comment.size() <= kProduct.size() || comment[kProduct.size()] != ' ') {
    return std::nullopt;
  }
  comment.remove_prefix(kProduct.size() + 1);
  // The comment is split at the first space after the prefix, so "0.4.0 linux-x86_64" gives
  // "0.4.0" and "linux-x86_64". Any further space stays in the target, and is_target then refuses
  // it.
  const auto space = comment.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const auto version_text = comment.substr(0, space);
  const auto target = comment.substr(space + 1);
  auto version = parse_version(version_text);
  if (!version || !is_target(target)) return std::nullopt;
  return SignedRelease{std::string(version_text), std::move(*version), std::string(target)};
}

Result<SignedRelease> bind_offer(const MinisignKey& key, const MinisignSignature& signature, std::string_view offered,
                                 std::string_view target, const Version& running) {
  auto refuse = [](std::string why) { return err(Error::other(std::move(why))); };
  // The signature is checked before anything is parsed, so no field of an unverified comment is
  // ever compared or returned.
  if (auto genuine = verify_trusted_comment(key, signature); !genuine) return refuse(genuine.error().text());
  auto signed_release = parse_release_comment(signature.trusted_comment);
  if (!signed_release) {
    return refuse("the signed comment names no launcher release: \"" + signature.trusted_comment + "\"");
  }
  if (signed_release->target != target) {
    return refuse("signed for " + signed_release->target + ", this launcher is " + std::string(target));
  }
  // The raw text is compared, not the parsed Version. A signed "0.4.0+b1" therefore does not match
  // an offered "0.4.0", even though the two compare equal.
  if (signed_release->version_text != offered) {
    return refuse("offered as " + std::string(offered) + ", signed as " + signed_release->version_text);
  }
  // Zero is refused too, so re-offering the running version fails.
  if (compare_versions(signed_release->version, running) <= 0) {
    return refuse("signed version " + signed_release->version_text + " is not newer than the running one");
  }
  return std::move(*signed_release);
}

}  // namespace pelmoran::updater
