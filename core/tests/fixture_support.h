#pragma once
// Small temporary trees and an independent signer for the core tests.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pelmoran::core::testing {

// A fresh folder under the system temp dir, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_file(const std::filesystem::path& path, const std::string& bytes);  // makes parents
std::string read_file(const std::filesystem::path& path);

// A /proc file read with plain reads; nothing when it cannot be opened. A process that ends while
// its file is read gives ESRCH, which a std::ifstream read through stream iterators throws.
std::optional<std::string> read_proc_file(const std::string& path);

// Sets the last-write time (seconds and nanoseconds since 1970, negative allowed).
void set_mtime(const std::filesystem::path& path, long long seconds, long nanoseconds);

// Writes `path` until the volume holding it takes no more bytes.
void fill_volume(const std::filesystem::path& path);

// Every entry under `root`, relative, sorted, folders with a trailing "/"; links are listed,
// not followed.
std::vector<std::string> tree(const std::filesystem::path& root);

// Runs `work` on a thread of its own. A run that has not ended after `deadline` can only be
// hung: the test process reports it and ends at once, instead of hanging the suite.
void run_with_deadline(std::chrono::seconds deadline, std::function<void()> work);

// Runs argv[0] from PATH without a shell; returns its exit status (or -1 when it cannot start).
int run_program(const std::vector<std::string>& argv);

// Cases that mount file systems (a full one, a read-only one) run as a child of this test program
// in a private mount namespace of their own, so nothing they mount is seen outside.
// Empty when such a child can be started here, else why not (no root, unshare refused).
std::string private_mounts_unavailable();
// Whether this process is such a child.
bool in_private_mounts();
// Runs this test program again for `test` (a gtest filter) as such a child; its exit status.
int rerun_in_private_mounts(const std::string& test);

// A mount at `at` for as long as the value lives: each step is `mount` with those arguments and
// `at` last, in order; the end unmounts it, so the folder below can be removed.
class ScopedMount {
 public:
  ScopedMount(const std::filesystem::path& at, const std::vector<std::vector<std::string>>& steps);
  ~ScopedMount();
  ScopedMount(const ScopedMount&) = delete;
  ScopedMount& operator=(const ScopedMount&) = delete;
  bool ok() const { return ok_; }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
  bool ok_ = true;
};

// An Ed25519 key made and used by the openssl command line, never by our code.
class OpensslSigner {
 public:
  explicit OpensslSigner(const std::filesystem::path& dir);
  std::string public_key_b64url() const { return public_key_; }
  // Raw 64-byte signature of `message`.
  std::string sign(const std::string& message) const;

 private:
  std::filesystem::path dir_;
  std::string public_key_;
};

std::string to_b64url(const std::string& bytes);
std::string from_hex(const std::string& hex);

}  // namespace pelmoran::core::testing
