/*
 * Shared test helpers that set up files, times, processes, mounts and signatures. Each helper
 * throws std::runtime_error on a failed step, and run_program returns -1 instead. Mount tests run
 * in two stages: private_mounts_unavailable gives the reason they cannot run here, or an empty
 * string; otherwise rerun_in_private_mounts starts this program again for one test inside a
 * private mount namespace, where in_private_mounts is true and ScopedMount can mount and unmount.
 */
#include "fixture_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "ports/linux/process_table.h"

extern char** environ;

namespace pelmoran::core::testing {

// mkdtemp replaces the six X's with a unique suffix and creates the folder.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "pelmoran-core-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

// Errors are ignored so the destructor never throws.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Parent folders are made first, and existing content is truncated.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::optional<std::string> read_proc_file(const std::string& path) {
  return ports::read_small_file_at(AT_FDCWD, path.c_str());
}

void set_mtime(const std::filesystem::path& path, long long seconds, long nanoseconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  // UTIME_OMIT leaves the access time as it is; flags 0 follow a symlink to its target.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = nanoseconds;
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

void fill_volume(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  const std::string chunk(1 << 16, 'f');
  // Writes 64 KiB pieces until one comes up short, then halves the piece size, 32 KiB, 16 KiB and
  // so on down to 1 byte, so the file takes every byte of free space.
  for (std::size_t size = chunk.size(); size > 0; size /= 2) {
    while (::write(fd, chunk.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  ::close(fd);
}

std::vector<std::string> tree(const std::filesystem::path& root) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string name = entry.path().lexically_relative(root).generic_string();
    // Real folders end with '/'; a link to a folder is listed without it and is not entered.
    if (entry.is_directory() && !entry.is_symlink()) name += '/';
    out.push_back(std::move(name));
  }
  std::sort(out.begin(), out.end());
  return out;
}

void run_with_deadline(std::chrono::seconds deadline, std::function<void()> work) {
  std::packaged_task<void()> task(std::move(work));
  auto done = task.get_future();
  std::thread runner(std::move(task));
  // A hung thread can be neither joined nor stopped, so the process exits at once with status 1.
  if (done.wait_for(deadline) == std::future_status::timeout) {
    std::fprintf(stderr, "still running after %llds: hung\n", static_cast<long long>(deadline.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  runner.join();
  // get rethrows any exception thrown by the work.
  done.get();
}

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // The program is looked up on PATH and inherits this environment; -1 covers a failed spawn, a
  // failed wait and a process that did not exit normally.
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string private_mounts_unavailable() {
  if (::geteuid() != 0) return "mounting a file system needs root (in a private mount namespace)";
  if (run_program({"unshare", "--mount", "true"}) != 0)
    return "unshare --mount is refused here: no private mount namespace";
  // An empty reason means private mounts can be used.
  return {};
}

bool in_private_mounts() { return std::getenv("PELMORAN_PRIVATE_MOUNTS") != nullptr; }

int rerun_in_private_mounts(const std::string& test) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  ::setenv("PELMORAN_PRIVATE_MOUNTS", "1", 1);
  // The environment variable is set only for this child's run, so the child sees in_private_mounts
  // as true and this process does not afterwards.
  const int status = run_program({"unshare", "--mount", "--propagation", "private", self, "--gtest_filter=" + test});
  ::unsetenv("PELMORAN_PRIVATE_MOUNTS");
  return status;
}

ScopedMount::ScopedMount(const std::filesystem::path& at, const std::vector<std::vector<std::string>>& steps)
    : at_(at) {
  for (const auto& step : steps) {
    std::vector<std::string> argv{"mount"};
    argv.insert(argv.end(), step.begin(), step.end());
    argv.push_back(at.string());
    // Once a step fails, later steps are not run; mounted_ stays true if any step succeeded, so
    // the destructor unmounts.
    ok_ = ok_ && run_program(argv) == 0;
    mounted_ = mounted_ || ok_;
  }
}

ScopedMount::~ScopedMount() {
  if (mounted_) run_program({"umount", at_.string()});
}

OpensslSigner::OpensslSigner(const std::filesystem::path& dir) : dir_(dir) {
  const auto key = (dir_ / "signer.pem").string();
  const auto pub = (dir_ / "signer.pub.der").string();
  if (run_program({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key}) != 0 ||
      run_program({"openssl", "pkey", "-in", key, "-pubout", "-outform", "DER", "-out", pub}) != 0) {
    throw std::runtime_error("openssl could not make a key");
  }
  const std::string der = read_file(pub);  // SubjectPublicKeyInfo: the raw key is the last 32 bytes
  public_key_ = to_b64url(der.substr(der.size() - 32));
}

std::string OpensslSigner::sign(const std::string& message) const {
  static std::atomic<int> counter{0};
  // The counter gives each call its own message and signature files, also across threads.
  const int n = counter++;
  const auto in = (dir_ / ("message-" + std::to_string(n))).string();
  const auto out = (dir_ / ("signature-" + std::to_string(n))).string();
  write_file(in, message);
  if (run_program({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", (dir_ / "signer.pem").string(), "-in", in, "-out",
                   out}) != 0) {
    throw std::runtime_error("openssl could not sign");
  }
  return read_file(out);
}

std::string to_b64url(const std::string& bytes) {
  // The encoded length includes a terminating NUL, which the resize removes.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(out.find('\0'));
  return out;
}

std::string from_hex(const std::string& hex) {
  std::string out;
  // Each pair of hex digits becomes one byte; an odd last digit is ignored, and a pair that is not
  // hex throws from stoi.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace pelmoran::core::testing
