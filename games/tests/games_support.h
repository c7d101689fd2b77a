#pragma once
// Fixtures for the launch tests: temporary library folders with a recorded fake game, a recording
// host and presence sender, and small socket and process helpers.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/event_sink.h"
#include "core/install_slots.h"
#include "core/tests/fixture_support.h"
#include "discord/presence.h"
#include "games/launcher_services.h"
#include "games/running_games.h"

namespace pelmoran::games::testing {

// Temporary trees come from the core tests' helpers.
using core::testing::read_file;
using core::testing::TempDir;
using core::testing::write_file;

// Scales a deadline that only a hang crosses for builds that run slower: the sanitizer build
// defines PELMORAN_TEST_TIME_FACTOR.
std::chrono::milliseconds hang_bound(std::chrono::milliseconds base);

// Polls `done` until it holds or `timeout` runs out; returns its last answer.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = hang_bound(std::chrono::seconds(30)));

// Records every event with its payload as compact JSON (ordered payloads keep their order).
class RecordingHost : public EventSink {
 public:
  void emit(std::string_view event, const nlohmann::json& payload) override;
  void emit_to(std::string_view window, std::string_view event, const nlohmann::json& payload) override;
  void emit_ordered(std::string_view event, const nlohmann::ordered_json& payload) override;

  std::vector<std::pair<std::string, std::string>> events() const;
  // Waits until at least `count` events were emitted.
  bool wait_for_events(std::size_t count, std::chrono::milliseconds timeout = hang_bound(std::chrono::seconds(30)));

 private:
  void record(std::string event, std::string payload);
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::pair<std::string, std::string>> events_;
};

// Watcher threads keep a pointer to the host until they end; tests hand out hosts that are never
// destroyed so that a watcher finishing after the test cannot touch freed memory.
RecordingHost& leaked_host();

class FakePresence : public discord::PresenceSender {
 public:
  bool send(discord::PresenceCommand cmd) override;
  std::vector<std::pair<std::string, bool>> sent() const;  // details, restart_timer

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, bool>> sent_;
};

// The launcher around the game commands: games go to `root` under the slug rule, nothing runs,
// no install holds a slot, presence is recorded and discord_rpc can be switched.
struct TestLauncher {
  std::filesystem::path root;
  std::shared_ptr<RunningGames> running = std::make_shared<RunningGames>();
  core::InstallSlots installs;
  std::shared_ptr<FakePresence> presence = std::make_shared<FakePresence>();
  std::atomic<bool> discord_rpc{true};

  // Refers to this value, which must outlive it.
  LauncherServices services();
};

// A library whose folder is `library`, with an empty running map.
std::shared_ptr<TestLauncher> make_state(const std::filesystem::path& library, bool discord_rpc = true);

struct FakeGameSpec {
  std::string executable = "bin/game";  // where the fake game program is copied
  std::vector<std::string> args;
  std::map<std::string, std::string> extra_files;  // recorded too
  bool complete = true;
};

// Copies the fake game (mode 0644, as downloads have) and writes a complete install record.
void install_fake_game(const std::filesystem::path& game_dir, const FakeGameSpec& spec);

// The same with a shell script as the executable.
void install_script_game(const std::filesystem::path& game_dir, const FakeGameSpec& spec, const std::string& script);

// A connected loopback TCP socket, or -1.
int connect_loopback(unsigned port);

// Sends `request` to 127.0.0.1:port, half-closes, reads to the end (at most 10 s between bytes).
// Nothing when the connection is refused.
std::optional<std::string> http_exchange(unsigned port, const std::string& request);
bool can_connect(unsigned port);

// "127.0.0.1:{port}/{token}" split into its port and path.
std::pair<unsigned, std::string> split_address(const std::string& address);

// "127.0.0.1:", a decimal port, "/" and a 40-character token from the token alphabet.
bool is_handoff_address(const std::string& address);

// Runs a program (PATH lookup, no shell) and returns its exit status and standard output.
std::pair<int, std::string> run_capture(const std::vector<std::string>& argv);

// True when the process is gone (no such process, or a zombie).
bool process_gone(int pid);

// Live processes whose command line holds `part` (this process excluded).
std::vector<int> processes_with_command(const std::string& part);

// Process churn that has nothing to do with any game: chains of the fake game's processes, each
// of which starts the next and ends a millisecond later, in a process group of their own. Ended
// with the value; each chain ends by itself after `seconds` in any case.
class UnrelatedStorm {
 public:
  UnrelatedStorm(int chains, std::chrono::seconds seconds);
  ~UnrelatedStorm();
  UnrelatedStorm(const UnrelatedStorm&) = delete;
  UnrelatedStorm& operator=(const UnrelatedStorm&) = delete;

  // Some process of the storm is seen running.
  bool seen_running() const;

 private:
  std::string tag_;
  std::vector<int> leaders_;  // not reaped before the end: each keeps its group's number ours
};

}  // namespace pelmoran::games::testing
