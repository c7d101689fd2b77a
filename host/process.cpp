#include "host/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "host/desktop_entry.h"

namespace pelmoran::host {
namespace {
std::vector<std::string>& command_line() {
  static std::vector<std::string> args;
  return args;
}
}  // namespace

void remember_command_line(std::vector<std::string> args) { command_line() = std::move(args); }

Error restart_process() {
  auto program = own_program_path();
  if (program.empty()) return Error::other("cannot resolve the program path");
  std::vector<std::string> args = command_line();
  if (args.empty()) args.push_back(program.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::fflush(nullptr);
  // Our descriptors are close-on-exec, so the lock and the socket are free for the new run.
  ::execv(program.c_str(), argv.data());
  return Error::other("exec " + program.string() + ": " + io_error_text(errno));
}

}  // namespace pelmoran::host
