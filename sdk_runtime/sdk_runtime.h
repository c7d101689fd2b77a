#pragma once
// The SDK runtime folder and its sync with the platform's latest release.
//
// sdk-runtime/                    beside "games" in the per-user data folder
//   current                       the current version text, no line end
//   1.4.2/                        one installed release (only the current one after a sync)
//     core.gd, overlay.gd
//     native/libpelmoran_sdk.so   only when the release has the native library (pelmoran_sdk.dll
//                                 on Windows)
//     runtime.jwt                 the release token, written last: marks the version complete
//   .1.4.2-download/              staging folder of a sync, renamed to 1.4.2 when complete
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "core/http_client.h"
#include "ticket/signed_token.h"

namespace pelmoran::sdk_runtime {

// The native library of the system this program is built for: its file name, and the system and
// architecture that name it among the release's files.
#if defined(_WIN32)
inline constexpr std::string_view kSdkLibraryFile = "pelmoran_sdk.dll";
inline constexpr std::string_view kSdkLibraryOs = "windows";
#elif defined(__linux__)
inline constexpr std::string_view kSdkLibraryFile = "libpelmoran_sdk.so";
inline constexpr std::string_view kSdkLibraryOs = "linux";
#else
#error "no SDK library names for this system"
#endif
#if defined(__x86_64__) || defined(_M_X64)
inline constexpr std::string_view kSdkLibraryArch = "x86_64";
#else
#error "no SDK library names for this architecture"
#endif

inline constexpr std::string_view kTokenFile = "runtime.jwt";
inline constexpr std::string_view kCurrentFile = "current";
inline constexpr std::string_view kTokenType = "sdk_runtime";
inline constexpr std::string_view kTokenAudience = "sdk";

// "native/{os}-{arch}/{file}", on this build "native/linux-x86_64/libpelmoran_sdk.so": names the
// library in the descriptor, in its download address and in the token's `files` claim.
std::string sdk_platform_key();

// Three "."-separated parts of 1 to 5 ASCII digits each.
bool valid_runtime_version(std::string_view text);

// The folder of the version that `current` names, when its runtime.jwt exists.
std::optional<std::filesystem::path> current_runtime_dir_in(const std::filesystem::path& root);

// The release descriptor /releases/sdk-runtime/latest.json.
struct Latest {
  std::string version;
  std::map<std::string, std::string> files;  // key -> sha256 as lower-case hex
  std::string token;
};

// Strict reader: an object (members in any order, others skipped, none twice) or an array of
// the three values; nothing but white space after it.
std::optional<Latest> parse_latest(std::string_view body);

// Largest bodies the sync accepts; anything longer fails as a body error.
inline constexpr std::size_t kMaxDescriptorBytes = 1 << 20;
inline constexpr std::size_t kMaxReleaseFileBytes = std::size_t{256} << 20;

struct SyncRequest {
  core::HttpClient& client;
  std::string api_url;            // the setting, trailing "/" not yet removed
  std::filesystem::path root;     // the runtime root
  std::string_view platform_key;  // verifies the release token (the pinned key in the program)
};

// Brings the root to the platform's latest release. The version now current, nullopt when the
// platform has no release (404), or the error text. Runs of the sync wait for each other.
Result<std::optional<std::string>> sync_sdk_runtime(const SyncRequest& request);

}  // namespace pelmoran::sdk_runtime
