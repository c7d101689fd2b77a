// The process entry: start-up runs the Linux application and ends the process with its code.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "config/app_config.h"
#include "host/linux_app.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  int code = 0;
  {
    pelmoran::host::LinuxApp app(args);
    code = pelmoran::shell::run(
        app, [] { return pelmoran::config::build_app_context(pelmoran::config::embedded_assets()); });
    app.shutdown();
  }
  std::fflush(nullptr);
  // Worker threads (presence, game watchers) may still run: end without static destructors.
  std::_Exit(code);
}
