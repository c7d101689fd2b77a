/*
 * Starts helper programs beside the tests, each with this process's environment plus one replaced
 * variable and its standard output piped back, and reads the first line they print; it also tells
 * whether a manager can run on a private bus and builds the dbus-daemon command whose printed
 * address is that first line.
 */
#include "ports/tests/bus_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "core/tests/fixture_support.h"

extern char** environ;

namespace pelmoran::ports::testing {

using namespace std::chrono_literals;

Helper::Helper(std::vector<std::string> argv, const std::string& extra_env) {
  int out[2];
  // On failure pid_ stays 0 and out_ -1: the destructor does nothing, and first_line finds nothing
  // and returns empty at its deadline.
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  // The extra variable replaces one of the same name that an earlier test left in this process.
  const std::string extra_name = extra_env.substr(0, extra_env.find('=') + 1);
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry; ++entry) {
    if (extra_env.empty() || std::string_view(*entry).substr(0, extra_name.size()) != extra_name)
      env_text.emplace_back(*entry);
  }
  if (!extra_env.empty()) env_text.push_back(extra_env);
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  std::vector<char*> env;
  for (auto& entry : env_text) env.push_back(entry.data());
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The dup2'd copy has no close-on-exec flag, so only the program's standard output stays open
  // across exec.
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = 0;
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  out_ = out[0];
}

Helper::~Helper() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) ::close(out_);
}

std::string Helper::first_line() {
  std::string line;
  const auto deadline =
      std::chrono::steady_clock::now() + 60s;  // python and its bindings start slowly on a busy machine
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd ready{out_, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) continue;
    char c = 0;
    // A program that ends without a newline gives end of file here, and so an empty line.
    if (::read(out_, &c, 1) != 1) break;
    if (c == '\n') return line;
    line += c;
  }
  return {};
}

std::string why_no_stand_in_manager() {
  if (::access(kBusDaemon, X_OK) != 0 || core::testing::run_program({kPython, "-c", "import gi"}) != 0) {
    return "needs dbus-daemon and python3-gi for a stand-in manager on a private bus";
  }
  return {};
}

std::vector<std::string> private_bus_command(const std::filesystem::path& dir) {
  // The address is printed to descriptor 1, which a Helper running this command reads with
  // first_line.
  return {kBusDaemon,         "--session", "--nofork", "--nopidfile", "--address=unix:path=" + (dir / "bus").string(),
          "--print-address=1"};
}

}  // namespace pelmoran::ports::testing
