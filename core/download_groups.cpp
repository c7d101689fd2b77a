#include "core/download_groups.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/beneath.h"
#include "core/http_client.h"
#include "core/stream_sha256.h"
#include "ports/unique_fd.h"

namespace pelmoran::core {
namespace {

constexpr std::size_t kResumeReadSize = 1 << 20;
// From this size on a download hashes on a thread of its own.
constexpr std::uint64_t kBackgroundHashSize = 4 << 20;

// The group's partial download, named relative to the game folder.
std::string partial_path(std::string_view key) { return ".pelmoran/tmp/" + std::string(key) + ".part"; }

InstallError partial_error(std::string_view key, int code) { return InstallError::disk_at(partial_path(key), code); }

// The first position of "bytes FIRST-LAST/TOTAL", or nothing when the field does not read so.
std::optional<std::uint64_t> content_range_start(const HttpHeaders& headers) {
  for (const auto& [name, value] : headers) {
    if (name != "content-range") continue;
    std::string_view v(value);
    if (v.rfind("bytes ", 0) != 0) return std::nullopt;
    v.remove_prefix(6);
    std::uint64_t first = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), first);
    if (ec != std::errc() || end == v.data() || end == v.data() + v.size() || *end != '-') return std::nullopt;
    return first;
  }
  return std::nullopt;
}

// How much of one group's content the progress bar already counts: the furthest its partial
// file has reached in this run, bytes found there on resuming included. A restart from zero
// counts again only past that point. The bytes written count only past what the plan found on
// disk, which it did not ask room for.
class ProgressCredit {
 public:
  explicit ProgressCredit(std::uint64_t on_disk) : written_(on_disk) {}

  void reach(std::uint64_t extent, const DownloadContext& ctx) {
    if (extent > counted_) {
      ctx.reporter.add_progress_bytes(extent - counted_);
      counted_ = extent;
    }
    if (extent > written_) {
      if (ctx.written) ctx.written->fetch_add(extent - written_, std::memory_order_relaxed);
      written_ = extent;
    }
  }

 private:
  std::uint64_t counted_ = 0;
  std::uint64_t written_;
};

// One attempt's view of the response: checks the status, writes and hashes the body.
class PartialFileReceiver final : public HttpReceiver {
 public:
  PartialFileReceiver(int fd, StreamSha256& sha, std::uint64_t& written, ProgressCredit& credit, std::uint64_t size,
                      const std::string& key, const DownloadContext& ctx)
      : fd_(fd), sha_(sha), written_(written), credit_(credit), size_(size), key_(key), ctx_(ctx) {}

  std::optional<InstallError> failure;  // why the receiver stopped the transfer

  bool on_response(long status, const HttpHeaders& headers) override {
    if (status == 403 || status == 410) return stop(InstallError::link_expired());
    if (status == 200) {
      if (written_ > 0) {
        if (::ftruncate(fd_, 0) != 0) return stop(partial_error(key_, errno));
        sha_.restart();
        written_ = 0;
      }
      position_ = 0;
      return true;
    }
    if (status == 206) {
      // Appending anywhere else than where the partial file ends would corrupt it.
      const auto start = content_range_start(headers);
      if (!start || *start != written_) {
        return stop(InstallError::network("range answer does not continue the partial download"));
      }
      position_ = written_;
      return true;
    }
    return stop(InstallError::network(http_status_text(status)));
  }

  bool on_body(std::span<const char> piece) override {
    if (ctx_.cancel.load(std::memory_order_relaxed)) return stop(InstallError::cancelled());
    if (piece.size() > size_ - written_) {
      if (::ftruncate(fd_, 0) != 0) return stop(partial_error(key_, errno));
      return stop(InstallError::hash_mismatch(key_));
    }
    const char* data = piece.data();
    std::size_t left = piece.size();
    while (left > 0) {
      const ssize_t n = ::pwrite(fd_, data, left, static_cast<off_t>(position_));
      if (n < 0) {
        if (errno == EINTR) continue;
        return stop(partial_error(key_, errno));
      }
      if (n == 0) return stop(InstallError::disk(Error::other("failed to write whole buffer"), partial_path(key_)));
      data += n;
      left -= static_cast<std::size_t>(n);
      position_ += static_cast<std::uint64_t>(n);
    }
    sha_.update(piece.data(), piece.size());
    written_ += piece.size();
    ctx_.reporter.add_downloaded_bytes(piece.size());
    credit_.reach(written_, ctx_);
    ctx_.reporter.emit_progress(false);
    if (const auto& limit = ctx_.reporter.rate_limit()) {
      const auto wait = rate_limit_wait(ctx_.reporter.downloaded_bytes(), *limit, ctx_.reporter.elapsed_seconds());
      if (wait.count() > 0) ctx_.clock.sleep_for(wait);
    }
    return true;
  }

 private:
  bool stop(InstallError error) {
    failure = std::move(error);
    return false;
  }

  int fd_;
  StreamSha256& sha_;
  std::uint64_t& written_;
  ProgressCredit& credit_;
  std::uint64_t size_;
  const std::string& key_;
  const DownloadContext& ctx_;
  std::uint64_t position_ = 0;
};

struct PartialFile {
  ports::UniqueFd fd;
  std::uint64_t length = 0;
};

// Only a file this engine made is resumed: a regular file of this user with no other name. A
// hard link's other name may lie outside the game folder, and writing the shared content would
// change that file too.
bool resumable(const struct stat& st) { return S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid(); }

// Opens the partial download `name` in the staging folder for reading and writing, creating it
// when missing. Whatever else stands there (a link, a hard link, a folder, a FIFO, a device, a
// file of another user) is removed itself, never opened for writing, and the download starts
// afresh.
Result<PartialFile, InstallError> open_partial(int staging, const std::string& name, std::string_view key) {
  constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  struct stat st;
  if (::fstatat(staging, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (resumable(st)) {
      // Out of descriptors or memory, the bytes are kept for the next attempt; a file that cannot
      // be opened otherwise goes like anything else there. Once open it is checked again: what
      // stood there may have been swapped since.
      ports::UniqueFd fd(::openat(staging, name.c_str(), kFlags));
      if (!fd.valid() && (errno == EMFILE || errno == ENFILE || errno == ENOMEM)) return err(partial_error(key, errno));
      struct stat opened;
      if (fd.valid() && ::fstat(fd.get(), &opened) == 0 && resumable(opened) && opened.st_ino == st.st_ino &&
          opened.st_dev == st.st_dev) {
        return PartialFile{std::move(fd), static_cast<std::uint64_t>(opened.st_size)};
      }
    }
    if (const int failed = remove_tree_at(staging, name.c_str()); failed != 0 && failed != ENOENT) {
      return err(partial_error(key, failed));
    }
  } else if (errno != ENOENT) {
    return err(partial_error(key, errno));
  }
  ports::UniqueFd fd(::openat(staging, name.c_str(), kFlags | O_CREAT | O_EXCL, 0644));
  if (!fd.valid()) return err(partial_error(key, errno));
  return PartialFile{std::move(fd), 0};
}

// Where one group's partial download lies: the staging folder and the name in it.
struct PartialPlace {
  int staging;
  std::string name;
};

// On success the partial file, still open, holds exactly the content: it is what gets placed.
Result<ports::UniqueFd, InstallError> attempt(const ContentGroup& group, const std::string& address,
                                              const PartialPlace& part, ProgressCredit& credit,
                                              const DownloadContext& ctx) {
  const std::uint64_t size = group.entries.front().size;
  const std::string& key = group.key;
  auto opened = open_partial(part.staging, part.name, key);
  if (!opened) return err(std::move(opened).error());
  ports::UniqueFd fd = std::move(opened.value().fd);
  const std::uint64_t length = opened.value().length;

  StreamSha256 sha(size >= kBackgroundHashSize);
  std::uint64_t written = 0;
  if (length > size) {
    if (::ftruncate(fd.get(), 0) != 0) return err(partial_error(key, errno));
  } else if (length > 0) {
    // Resume: the bytes already here are hashed once, so the finished file is never read back.
    thread_local std::unique_ptr<char[]> buffer(new char[kResumeReadSize]);
    while (written < length) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length - written, kResumeReadSize));
      const ssize_t n = ::pread(fd.get(), buffer.get(), want, static_cast<off_t>(written));
      if (n < 0) {
        if (errno == EINTR) continue;
        return err(partial_error(key, errno));
      }
      if (n == 0) break;
      sha.update(buffer.get(), static_cast<std::size_t>(n));
      written += static_cast<std::uint64_t>(n);
    }
  }

  if (written > 0) {
    credit.reach(written, ctx);
    ctx.reporter.emit_progress(false);
  }

  if (written != size) {
    PartialFileReceiver receiver(fd.get(), sha, written, credit, size, group.key, ctx);
    const std::optional<std::uint64_t> range = written > 0 ? std::optional<std::uint64_t>(written) : std::nullopt;
    auto result = ctx.client.get(address, range, receiver);
    if (!result) {
      if (result.error().response_started && ctx.cancel.load(std::memory_order_relaxed)) {
        return err(InstallError::cancelled());
      }
      return err(InstallError::network(result.error().message));
    }
    if (result.value() == HttpEnd::Stopped) {
      return err(receiver.failure ? *receiver.failure : InstallError::network("transfer stopped"));
    }
  }

  if (written != size) {
    if (const int close_error = fd.close(); close_error != 0) return err(partial_error(key, close_error));
    return err(
        InstallError::network("incomplete download (" + std::to_string(written) + "/" + std::to_string(size) + ")"));
  }
  if (sha.hex() != group.key) {
    fd.reset();
    ::unlinkat(part.staging, part.name.c_str(), 0);
    return err(InstallError::hash_mismatch(group.key));
  }
  return fd;
}

// The verified download, still open, put in place from the run's open folders; the descriptor
// is closed after, and a failure to close (a write the disk refused late) fails the group.
GroupOutcome place(const ContentGroup& group, const PartialPlace& part, ports::UniqueFd fd,
                   const DownloadContext& ctx) {
  auto placed =
      place_downloaded_file(DownloadedBlob{ctx.root, part.staging, part.name, fd.get(), ctx.written}, group.entries);
  if (const int close_error = fd.close(); close_error != 0 && placed) return err(partial_error(group.key, close_error));
  return placed;
}

GroupOutcome run_group(const ContentGroup& group, const DownloadContext& ctx) {
  // The key names a file and an address: anything but 64 lower-case hex digits is refused
  // before either exists.
  if (!is_content_key(group.key)) return err(InstallError::network("invalid content key"));
  const std::string address = content_address(ctx.cdn, group.key);
  // The partial download is looked at only from the staging folder's descriptor, which the
  // pipeline opened below the game folder without following a link.
  const PartialPlace part{ctx.staging, group.key + ".part"};

  std::uint32_t retries = 0;
  ProgressCredit credit(group.on_disk);
  while (true) {
    auto result = attempt(group, address, part, credit, ctx);
    if (result) return place(group, part, std::move(result).value(), ctx);
    InstallError error = std::move(result).error();
    const auto kind = error.kind();
    // A full disk stays full for the retry: it ends the group at once, as NoSpace does.
    if (kind == InstallError::Kind::Cancelled || kind == InstallError::Kind::NoSpace || error.disk_full() ||
        kind == InstallError::Kind::LinkExpired || retries >= ctx.options.max_retries) {
      return err(std::move(error));
    }
    ++retries;
    if (ctx.on_retry) ctx.on_retry(group.key, retries, error);
    if (kind == InstallError::Kind::HashMismatch) ::unlinkat(part.staging, part.name.c_str(), 0);
    ctx.clock.sleep_for(retry_pause(retries));
  }
}

GroupOutcome run_group_guarded(const ContentGroup& group, const DownloadContext& ctx) {
  try {
    return run_group(group, ctx);
  } catch (const std::exception& e) {
    return err(InstallError::disk(Error::other(e.what())));
  }
}

}  // namespace

void find_partial_downloads(int engine, std::vector<ContentGroup>& groups) {
  if (groups.empty()) return;
  const ports::UniqueFd staging = open_beneath(engine, "tmp", O_PATH | O_DIRECTORY);
  if (!staging.valid()) return;
  for (ContentGroup& group : groups) {
    if (!is_content_key(group.key)) continue;
    const std::string name = group.key + ".part";
    struct stat st;
    // A partial longer than the content starts again from nothing.
    if (::fstatat(staging.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && resumable(st) &&
        static_cast<std::uint64_t>(st.st_size) <= group.entries.front().size) {
      group.on_disk = static_cast<std::uint64_t>(st.st_size);
    }
  }
}

std::string content_address(const Cdn& cdn, std::string_view key) {
  std::string out = cdn.base;
  out += '/';
  out += key.substr(0, 2);
  out += '/';
  out += key;
  out += '?';
  out += cdn.query;
  return out;
}

std::chrono::milliseconds retry_pause(std::uint32_t retry) {
  return std::chrono::milliseconds(500LL << std::min<std::uint32_t>(retry, 5));
}

std::chrono::nanoseconds rate_limit_wait(std::uint64_t downloaded_bytes, std::uint64_t rate_limit,
                                         double elapsed_seconds) {
  const double expected = static_cast<double>(downloaded_bytes) / static_cast<double>(rate_limit);
  if (!(expected > elapsed_seconds)) return std::chrono::nanoseconds(0);
  const double wait = std::min(expected - elapsed_seconds, 2.0);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(std::llround(wait * 1e9)));
}

std::vector<GroupOutcome> download_groups(std::vector<ContentGroup> groups, const DownloadContext& context) {
  std::vector<GroupOutcome> outcomes;
  outcomes.reserve(groups.size());
  const std::size_t workers = std::min<std::size_t>(std::max(context.concurrency, 1u), groups.size());
  if (workers <= 1) {
    for (const auto& group : groups) outcomes.push_back(run_group_guarded(group, context));
    return outcomes;
  }

  std::atomic<std::size_t> next{0};
  std::mutex outcomes_lock;
  auto work = [&] {
    for (std::size_t i = next.fetch_add(1); i < groups.size(); i = next.fetch_add(1)) {
      auto outcome = run_group_guarded(groups[i], context);
      std::lock_guard lock(outcomes_lock);
      outcomes.push_back(std::move(outcome));
    }
  };
  std::vector<std::thread> threads;
  threads.reserve(workers - 1);
  for (std::size_t i = 1; i < workers; ++i) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  return outcomes;
}

}  // namespace pelmoran::core
