// A stand-in for a game, started by the launch tests. It reads the hand-off variables, can fetch
// the hand-off object over a plain socket, and writes what it saw to a report file given by a
// relative path (so the report lands in its working folder). Arguments, in any order:
//   --report PATH      write the report there (through a temporary file, then renamed)
//   --fetch            fetch the hand-off object from PELMORAN_HANDOFF
//   --ignore-term      ignore SIGTERM
//   --grandchild PATH  start a child that ignores SIGTERM and writes its pid to PATH
//   --sleep-ms N       sleep before exiting
//   --fork-chain S     leave behind a chain of processes, each of which starts the next and ends a
//                      millisecond later, for S seconds
//   --exit N           exit status (default 0)
// Every other argument is only recorded.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::string fetch_handoff(const std::string& address) {
  // "127.0.0.1:{port}/{token}": no scheme.
  const auto colon = address.find(':');
  const auto slash = address.find('/');
  if (colon == std::string::npos || slash == std::string::npos || slash < colon) return "bad address";
  const std::string host = address.substr(0, colon);
  const int port = std::atoi(address.substr(colon + 1, slash - colon - 1).c_str());
  const std::string path = address.substr(slash);

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  ::inet_pton(AF_INET, host.c_str(), &sa.sin_addr);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    ::close(fd);
    return "connect failed";
  }
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n";
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string response;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    response.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return response;
}

void start_grandchild(const std::string& pid_file) {
  const pid_t pid = ::fork();
  if (pid != 0) return;
  ::signal(SIGTERM, SIG_IGN);
  const int null_fd = ::open("/dev/null", O_RDWR);
  ::dup2(null_fd, 0);
  ::dup2(null_fd, 1);
  ::dup2(null_fd, 2);
  {
    std::ofstream out(pid_file + ".tmp");
    out << ::getpid();
  }
  std::rename((pid_file + ".tmp").c_str(), pid_file.c_str());
  for (;;) ::pause();
}

// No process of the chain lives long, yet the chain goes on until its time is up.
[[noreturn]] void run_fork_chain(std::chrono::steady_clock::time_point end) {
  for (;;) {
    if (std::chrono::steady_clock::now() >= end) ::_exit(0);
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
    // Where fork fails this process stays the chain's one member and tries again.
    if (::fork() > 0) ::_exit(0);
  }
}

nlohmann::json open_descriptors() {
  nlohmann::json out = nlohmann::json::array();
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return out;
  const int own = ::dirfd(dir);
  while (dirent* entry = ::readdir(dir)) {
    const int fd = std::atoi(entry->d_name);
    if (entry->d_name[0] == '.' || fd == own) continue;
    out.push_back(fd);
  }
  ::closedir(dir);
  return out;
}

nlohmann::json signal_report() {
  nlohmann::json ignored = nlohmann::json::array();
  nlohmann::json blocked = nlohmann::json::array();
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  for (int sig = 1; sig < 32; ++sig) {
    struct sigaction sa {};
    if (::sigaction(sig, nullptr, &sa) == 0 && sa.sa_handler == SIG_IGN) ignored.push_back(sig);
    if (sigismember(&mask, sig) == 1) blocked.push_back(sig);
  }
  return {{"ignored", ignored}, {"blocked", blocked}};
}

nlohmann::json env_or_null(const char* name) {
  const char* value = std::getenv(name);
  return value ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  std::string report_path;
  std::string grandchild_file;
  bool fetch = false;
  bool ignore_term = false;
  long sleep_ms = 0;
  long chain_seconds = 0;
  int exit_code = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--report" && has_value)
      report_path = argv[++i];
    else if (arg == "--grandchild" && has_value)
      grandchild_file = argv[++i];
    else if (arg == "--sleep-ms" && has_value)
      sleep_ms = std::atol(argv[++i]);
    else if (arg == "--exit" && has_value)
      exit_code = std::atoi(argv[++i]);
    else if (arg == "--fork-chain" && has_value)
      chain_seconds = std::atol(argv[++i]);
    else if (arg == "--fetch")
      fetch = true;
    else if (arg == "--ignore-term")
      ignore_term = true;
  }

  nlohmann::json report;
  report["signals"] = signal_report();
  report["fds"] = open_descriptors();
  if (ignore_term) ::signal(SIGTERM, SIG_IGN);
  if (!grandchild_file.empty()) start_grandchild(grandchild_file);

  report["argv"] = std::vector<std::string>(argv, argv + argc);
  char cwd[4096] = {};
  report["cwd"] = ::getcwd(cwd, sizeof cwd) ? std::string(cwd) : std::string();
  report["pid"] = ::getpid();
  report["ppid"] = ::getppid();
  report["pgid"] = ::getpgrp();
  report["env"] = {{"PELMORAN_API", env_or_null("PELMORAN_API")},
                   {"PELMORAN_GAME", env_or_null("PELMORAN_GAME")},
                   {"PELMORAN_HANDOFF", env_or_null("PELMORAN_HANDOFF")},
                   {"PELMORAN_SDK_RUNTIME", env_or_null("PELMORAN_SDK_RUNTIME")},
                   {"PELMORAN_TEST_INHERITED", env_or_null("PELMORAN_TEST_INHERITED")}};
  if (fetch) {
    const char* address = std::getenv("PELMORAN_HANDOFF");
    report["handoff"] = address ? fetch_handoff(address) : std::string("no address");
  }

  if (!report_path.empty()) {
    {
      std::ofstream out(report_path + ".tmp", std::ios::binary);
      out << report.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    std::rename((report_path + ".tmp").c_str(), report_path.c_str());
  }
  if (chain_seconds > 0 && ::fork() == 0) {
    run_fork_chain(std::chrono::steady_clock::now() + std::chrono::seconds(chain_seconds));
  }
  if (sleep_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(sleep_ms));
  return exit_code;
}
