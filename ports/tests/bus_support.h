#pragma once
// A private session bus with a stand-in for the user's systemd manager on it, for the tests that
// ask for a game's scope.
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pelmoran::ports::testing {

// A program the test starts and reads the first line of; ended with the test. `extra_env`
// ("NAME=VALUE", or empty) is added to this process's environment, replacing NAME there.
class Helper {
 public:
  Helper(std::vector<std::string> argv, const std::string& extra_env);
  ~Helper();
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The first line it prints within a minute; empty when none comes.
  std::string first_line();

 private:
  pid_t pid_ = 0;
  int out_ = -1;
};

inline constexpr const char* kBusDaemon = "/usr/bin/dbus-daemon";
inline constexpr const char* kPython = "/usr/bin/python3";

// Why a stand-in manager cannot run here; empty when it can.
std::string why_no_stand_in_manager();

// dbus-daemon on a socket in `dir`; its address is the first line.
std::vector<std::string> private_bus_command(const std::filesystem::path& dir);

}  // namespace pelmoran::ports::testing
