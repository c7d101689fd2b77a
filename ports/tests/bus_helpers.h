#pragma once
// Programs the port tests start beside them: a private dbus-daemon and the stand-ins on it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace pelmoran::ports::testing {

inline constexpr const char* kBusDaemon = "/usr/bin/dbus-daemon";
inline constexpr const char* kPython = "/usr/bin/python3";

// A program the test starts and reads the first line of; ended with the test.
class Helper {
 public:
  Helper(std::vector<std::string> argv, const std::string& extra_env) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    std::vector<std::string> env_text;
    // `extra_env` ("NAME=value") takes the place of the variable of that name.
    const std::string name = extra_env.substr(0, extra_env.find('=') + 1);
    for (char** entry = environ; *entry; ++entry) {
      if (name.empty() || std::string_view(*entry).substr(0, name.size()) != name) env_text.emplace_back(*entry);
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
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (::posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), env.data()) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    out_ = out[0];
  }
  ~Helper() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) ::close(out_);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The first line it prints; empty when none comes within a minute.
  std::string first_line() {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // python and its bindings start slowly on a busy machine
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd ready{out_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char c = 0;
      if (::read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return {};
  }

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

}  // namespace pelmoran::ports::testing
