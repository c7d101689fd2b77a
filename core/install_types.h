#pragma once
// The options of one install run, the report of a successful run and the error of a failed one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/error.h"
#include "core/signature.h"

namespace pelmoran::core {

struct InstallOptions {
  std::optional<VerifyingKey> public_key;   // the manifest must verify under it
  bool allow_unsigned = false;              // without a key: install unchecked instead of refusing
  bool verify = false;                      // hash every file instead of trusting the previous record
  unsigned concurrency = 1;                 // content groups in flight; 0 is taken as 1
  std::uint32_t max_retries = 0;            // further attempts of a group after its first failure
  std::optional<std::uint64_t> rate_limit;  // bytes per second, averaged over the run
};

struct InstallReport {
  std::uint64_t downloaded_files = 0;
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t removed_files = 0;
  std::vector<std::string> repaired;  // manifest order

  friend bool operator==(const InstallReport&, const InstallReport&) = default;
};

// Members in declaration order; dump() gives the compact answer of install_game.
nlohmann::ordered_json install_report_to_json(const InstallReport& report);

class InstallError {
 public:
  enum class Kind {
    Cancelled,
    NoSpace,
    LinkExpired,
    Signature,
    NoPlatformKey,
    HashMismatch,
    BadPath,
    Network,
    Disk,
    BadDigest
  };

  static InstallError cancelled() { return InstallError(Kind::Cancelled); }
  static InstallError no_space(std::uint64_t need, std::uint64_t free);
  static InstallError link_expired() { return InstallError(Kind::LinkExpired); }
  static InstallError signature(SignatureError error);
  static InstallError no_platform_key() { return InstallError(Kind::NoPlatformKey); }
  static InstallError hash_mismatch(std::string key);
  static InstallError bad_path(std::string manifest_path);
  static InstallError network(std::string text);
  // The manifest path whose sha256 is not a digest's text, or names content of two sizes.
  static InstallError bad_digest(std::string manifest_path);
  // `path`: where it happened, relative to the game folder (the game folder itself by its own
  // path); empty only where no file is meant.
  static InstallError disk(Error error, std::string path = {});
  // A failed system call at `path` (as above).
  static InstallError disk_at(std::string path, int os_error);

  Kind kind() const { return kind_; }
  std::uint64_t need() const { return need_; }             // NoSpace
  std::uint64_t free() const { return free_; }             // NoSpace
  SignatureError signature_error() const { return sig_; }  // Signature
  const std::string& text() const {
    return text_;
  }                                              // HashMismatch key, BadPath and BadDigest path,
                                                 // Network text,
                                                 // Disk path
  const Error& io_error() const { return io_; }  // Disk

  // A Disk error of a full volume (ENOSPC, EDQUOT): a run reports it as NoSpace.
  bool disk_full() const;

  // The Russian display text; nothing is added to it.
  std::string display() const;

  friend bool operator==(const InstallError&, const InstallError&) = default;

 private:
  explicit InstallError(Kind kind) : kind_(kind) {}

  Kind kind_;
  std::uint64_t need_ = 0;
  std::uint64_t free_ = 0;
  SignatureError sig_ = SignatureError::NotSigned;
  std::string text_;
  Error io_;
};

}  // namespace pelmoran::core
