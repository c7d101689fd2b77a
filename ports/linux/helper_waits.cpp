// run_helper (ports/process.h): every helper is followed from one thread, which polls the pidfds and
// standard-error pipes of all of them at once.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <unistd.h>

// glibc 2.36 declares these without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <system_error>
#include <thread>

#include "ports/linux/child_wait.h"
#include "ports/linux/spawn_attributes.h"
#include "ports/process.h"
#include "ports/unique_fd.h"

extern char** environ;

namespace pelmoran::ports {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kHelperOutputKept = 4096;

// Appends what the helper's standard error holds now, keeping the last bytes; false at its end.
bool read_available(int fd, std::string& kept) {
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == EAGAIN;
    if (n == 0) return false;
    kept.append(buffer, static_cast<std::size_t>(n));
    if (kept.size() > kHelperOutputKept) kept.erase(0, kept.size() - kHelperOutputKept);
  }
}

// A helper followed until its end has been collected (`child` valid) and its standard error has
// no writer left (`output` valid), so that a program it started never meets a closed pipe.
// `ended` is empty once it was called.
struct Helper {
  UniqueFd child;
  UniqueFd output;
  std::string said;
  Clock::time_point deadline;
  HelperEnded ended;
  HelperAfterwards afterwards;
};

// The caller's own failure must not stop the waiting for the others.
void tell(std::function<void()>& told) {
  auto once = std::move(told);
  told = nullptr;
  if (!once) return;
  try {
    once();
  } catch (...) {
  }
}

void call_ended(Helper& helper, std::optional<std::int32_t> exit_code) {
  HelperEnded ended = std::move(helper.ended);
  helper.ended = nullptr;
  HelperEnd end{exit_code, std::move(helper.said)};
  helper.said.clear();
  try {
    ended(std::move(end));
  } catch (...) {
    // The caller's own failure; the waiting goes on for the others.
  }
}

class HelperWaits {
 public:
  // Made on first use and kept for the life of the process, like its thread.
  static HelperWaits& instance() {
    static HelperWaits* const waits = new HelperWaits();
    return *waits;
  }

  // False when there is no thread to wait on (none could be started).
  bool ready() const { return ready_; }

  void add(Helper helper) {
    {
      std::lock_guard lock(mutex_);
      added_.push_back(std::move(helper));
    }
    const std::uint64_t one = 1;
    (void)!::write(wake_.get(), &one, sizeof one);
  }

 private:
  HelperWaits() : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!wake_.valid()) return;
    try {
      std::thread([this] { run(); }).detach();
      ready_ = true;
    } catch (const std::system_error&) {
    }
  }

  [[noreturn]] void run() {
    std::vector<Helper> helpers;
    std::vector<pollfd> fds;
    for (;;) {
      fds.assign(1, pollfd{wake_.get(), POLLIN, 0});
      std::optional<Clock::time_point> next;
      for (const Helper& helper : helpers) {
        // poll skips the negative ones.
        fds.push_back({helper.child.valid() ? helper.child.get() : -1, POLLIN, 0});
        fds.push_back({helper.output.valid() ? helper.output.get() : -1, POLLIN, 0});
        if (helper.ended && (!next || helper.deadline < *next)) next = helper.deadline;
      }
      int timeout = -1;
      if (next) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
        timeout = static_cast<int>(std::clamp<std::int64_t>(left, 0, INT_MAX));
      }
      if (::poll(fds.data(), fds.size(), timeout) < 0) {
        if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }

      const auto now = Clock::now();
      for (std::size_t i = 0; i < helpers.size(); ++i) {
        Helper& helper = helpers[i];
        const pollfd& child = fds[1 + 2 * i];
        const pollfd& output = fds[2 + 2 * i];
        if (output.revents != 0 && !read_available(helper.output.get(), helper.said)) helper.output.reset();
        if (!helper.ended) helper.said.clear();  // read away: nobody asks for it any more
        if (child.revents != 0) {
          // What it wrote just before its end.
          if (helper.ended && helper.output.valid() && !read_available(helper.output.get(), helper.said)) {
            helper.output.reset();
          }
          siginfo_t info;
          const int rc = waitid_retry(helper.child.get(), info, WEXITED);
          helper.child.reset();
          // An end that cannot be read (another part of the process reaped it) says nothing.
          if (helper.ended)
            call_ended(helper, rc == 0 ? exit_code_of(info).value_or(-1) : std::optional<std::int32_t>());
          tell(helper.afterwards.exited);
        } else if (helper.ended && now >= helper.deadline) {
          call_ended(helper, std::nullopt);
        }
      }
      std::erase_if(helpers, [](Helper& h) {
        if (h.child.valid() || h.output.valid() || h.ended) return false;
        tell(h.afterwards.released);
        return true;
      });

      if (fds[0].revents != 0) {
        std::uint64_t count = 0;
        (void)!::read(wake_.get(), &count, sizeof count);
        std::lock_guard lock(mutex_);
        for (Helper& helper : added_) helpers.push_back(std::move(helper));
        added_.clear();
      }
    }
  }

  std::mutex mutex_;
  std::vector<Helper> added_;
  UniqueFd wake_;
  bool ready_ = false;
};

void reap(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

void run_helper(const std::vector<std::string>& argv_in, std::chrono::milliseconds bound, HelperEnded ended,
                HelperAfterwards afterwards) {
  const auto fail = [&ended, &afterwards](Error error) {
    try {
      ended(err(std::move(error)));
    } catch (...) {
    }
    tell(afterwards.exited);
    tell(afterwards.released);
  };
  if (argv_in.empty()) return fail(Error::io(EINVAL));
  HelperWaits& waits = HelperWaits::instance();
  if (!waits.ready()) return fail(Error::io(EAGAIN));
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return fail(Error::io(errno));
  UniqueFd output(ends[0]);
  UniqueFd input(ends[1]);
  std::vector<std::string> argv_text = argv_in;
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  FileActions actions;
  if (int rc = posix_spawn_file_actions_adddup2(&actions.actions, input.get(), STDERR_FILENO); rc != 0) {
    return fail(Error::io(rc));
  }
  if (int rc = close_inherited(actions); rc != 0) return fail(Error::io(rc));
  const auto deadline = Clock::now() + bound;
  pid_t pid = 0;
  if (int rc = ::posix_spawnp(&pid, argv_text[0].c_str(), &actions.actions, nullptr, argv.data(), environ); rc != 0) {
    return fail(Error::io(rc));
  }
  input.reset();
  UniqueFd child(::pidfd_open(pid, 0));
  if (!child.valid()) {
    const int error = errno;
    try {
      std::thread(reap, pid).detach();
    } catch (const std::system_error&) {
      // It stays a zombie until the launcher ends; it did start.
    }
    // Its output is still read away here, until which it is held; its end is not followed.
    HelperAfterwards output_only{nullptr, std::move(afterwards.released)};
    afterwards.released = nullptr;
    fail(Error::io(error));
    waits.add(Helper{UniqueFd(), std::move(output), {}, deadline, nullptr, std::move(output_only)});
    return;
  }
  waits.add(Helper{std::move(child), std::move(output), {}, deadline, std::move(ended), std::move(afterwards)});
}

}  // namespace pelmoran::ports
