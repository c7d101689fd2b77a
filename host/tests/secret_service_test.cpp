// The secret commands on the Secret Service, against a real gnome-keyring on a private D-Bus
// session bus, checked with an independent client (secret-tool).
#include "host/secret_service.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/commands/secret_commands.h"

namespace pelmoran::host {
namespace {

// The three commands as the page reaches them: the value or null, or the error text.
using SecretLookup = std::variant<std::optional<std::string>, std::string>;

// A function-local static, so every test in this process shares one SecretService, built on its
// first use.
SecretService& service() {
  static SecretService store;
  return store;
}

// Turns the command's result into the variant: a failure becomes its error text at index 1. A
// success is the optional value at index 0, where nullopt means no entry.
SecretLookup secret_get(const std::string& key) {
  auto found = shell::secret_get(service(), key);
  if (!found) return SecretLookup(std::in_place_index<1>, found.error().text());
  return SecretLookup(std::in_place_index<0>, std::move(found).value());
}

// nullopt means stored; otherwise the error text.
std::optional<std::string> secret_set(const std::string& key, const std::string& value) {
  auto stored = shell::secret_set(service(), key, value);
  if (!stored) return stored.error().text();
  return std::nullopt;
}

std::optional<std::string> secret_delete(const std::string& key) {
  auto removed = shell::secret_delete(service(), key);
  if (!removed) return removed.error().text();
  return std::nullopt;
}

// Quotes for the shell by wrapping in single quotes and replacing each ' with '\'' (close, escaped
// quote, reopen). For example, it's becomes 'it'\''s'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

struct ToolRun {
  int status = -1;  // exit status, -1 when the command did not exit normally
  std::string output;
};

// pclose yields the wait status. A null pipe, a failed pclose or a child killed by a signal all
// give -1.
ToolRun finished(FILE* pipe, std::string output) {
  const int raw = pipe ? pclose(pipe) : -1;
  return ToolRun{raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::move(output)};
}

// Reads stdout to EOF before pclose. If popen failed, the output stays empty and the status is -1.
ToolRun run_capture(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  std::string output;
  if (pipe != nullptr) {
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  }
  return finished(pipe, std::move(output));
}

// Writes the input with no newline added. The child only sees EOF when pclose closes the pipe, and
// its output is not captured.
ToolRun run_with_input(const std::string& command, const std::string& input) {
  FILE* pipe = popen(command.c_str(), "w");
  if (pipe != nullptr) fwrite(input.data(), 1, input.size(), pipe);
  return finished(pipe, {});
}

std::string lookup_command(const std::string& key) {
  return "secret-tool lookup service com.pelmoran.launcher username " + quoted(key);
}

// stderr is dropped so that the output is only the value. A missing item shows as a non-zero
// status.
ToolRun tool_lookup(const std::string& key) { return run_capture(lookup_command(key) + " 2>/dev/null"); }

// Uses the same service and username attributes as the launcher, so its commands find items stored
// here.
ToolRun tool_store(const std::string& key, const std::string& value) {
  return run_with_input("secret-tool store --label=other-client service com.pelmoran.launcher username " + quoted(key),
                        value);
}

// Counts the lines of the listing that begin with "[/", one per item found. For example,
// "[/a]\n...\n[/b]\n" gives 1 for the "\n[/" plus 1 for the start, so 2.
std::size_t tool_item_count(const std::string& key) {
  const std::string listing =
      run_capture("secret-tool search --all service com.pelmoran.launcher username " + quoted(key) + " 2>&1").output;
  std::size_t count = 0;
  for (std::size_t at = listing.find("\n[/"); at != std::string::npos; at = listing.find("\n[/", at + 1)) {
    ++count;
  }
  return count + (listing.rfind("[/", 0) == 0 ? 1 : 0);
}

// A private session bus with an unlocked gnome-keyring whose default collection exists, in a
// temporary HOME. Set up once for the suite, before libsecret first connects.
class KeyringSession {
 public:
  // An empty error_ means the bus and keyring are ready.
  KeyringSession() { error_ = start(); }

  ~KeyringSession() {
    // Both daemons write into the temporary folders while they shut down: wait for them first.
    for (pid_t pid : {keyring_pid_, bus_pid_}) {
      if (pid <= 0) continue;
      // A pidfd becomes readable when its process exits, so the poll waits up to 10 s for the
      // daemon to end. If pidfd_open fails, SIGTERM is still sent but nothing waits.
      const int handle = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
      if (kill(pid, SIGTERM) == 0 && handle >= 0) {
        pollfd exited{handle, POLLIN, 0};
        poll(&exited, 1, 10000);
      }
      if (handle >= 0) close(handle);
    }
    std::error_code ignored;
    if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    // Puts each variable back as it was: earlier values are set again and ones that did not exist
    // are unset.
    for (const auto& [name, value] : saved_env_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

  const std::string& error() const { return error_; }

 private:
  // Records the variable's earlier value, or its absence, before overwriting, so the destructor
  // can restore it.
  void set_env(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }

  // Each step needs the one before. The first failure returns its reason, and an empty string
  // means every step succeeded.
  std::string start() {
    // mkdtemp replaces the XXXXXX in place inside the string's buffer.
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmoran-keyring-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return "cannot create a temporary HOME";
    root_ = pattern;
    const std::vector<std::pair<const char*, const char*>> dirs = {{"HOME", "home"},
                                                                   {"XDG_CONFIG_HOME", "config"},
                                                                   {"XDG_DATA_HOME", "data"},
                                                                   {"XDG_CACHE_HOME", "cache"},
                                                                   {"XDG_RUNTIME_DIR", "runtime"}};
    // HOME and the XDG folders point into the temporary root, each limited to its owner, so the
    // daemons and libsecret use them.
    for (const auto& [variable, name] : dirs) {
      const std::filesystem::path dir = root_ / name;
      std::filesystem::create_directories(dir);
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
      set_env(variable, dir.string());
    }

    // With --fork, popen's reader returns after the daemon detaches. The bus address is printed on
    // the first line and the daemon's pid on the second.
    const ToolRun bus = run_capture("dbus-daemon --session --fork --print-address=1 --print-pid=1");
    const std::size_t line = bus.output.find('\n');
    if (bus.status != 0 || line == std::string::npos) {
      return "dbus-daemon did not start (status " + std::to_string(bus.status) + "); install dbus (scripts/setup.sh)";
    }
    // The pid is read from the start of the second line.
    bus_pid_ = std::atoi(bus.output.c_str() + line + 1);
    set_env("DBUS_SESSION_BUS_ADDRESS", bus.output.substr(0, line));

    // An empty password would leave the keyring without its default collection.
    const ToolRun keyring = run_with_input("gnome-keyring-daemon --unlock --components=secrets >/dev/null", "pass");
    if (keyring.status != 0) {
      return "gnome-keyring-daemon did not start (status " + std::to_string(keyring.status) +
             "); install gnome-keyring (scripts/setup.sh)";
    }
    // The daemon's starter returns before the daemon owns its bus name.
    if (run_capture("gdbus wait --session --timeout 20 org.freedesktop.secrets").status != 0) {
      return "gnome-keyring-daemon did not appear on the test bus";
    }
    // Asks the bus which process owns org.freedesktop.secrets; that pid is the one the destructor
    // stops. The reply holds "uint32 <pid>", and the 7 skips "uint32 ".
    const ToolRun owner = run_capture(
        "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
        "org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets");
    const std::size_t pid_at = owner.output.find("uint32 ");
    if (owner.status != 0 || pid_at == std::string::npos) {
      return "no Secret Service on the test bus: " + owner.output;
    }
    keyring_pid_ = std::atoi(owner.output.c_str() + pid_at + 7);

    // Stores and reads back a probe through secret-tool to prove the default collection accepts
    // items. The probe is then cleared so no test sees it.
    if (tool_store("keyring-probe", "probe").status != 0 || tool_lookup("keyring-probe").output != "probe") {
      return "the keyring's default collection is not usable (secret-tool from libsecret-tools "
             "must be installed)";
    }
    run_capture("secret-tool clear service com.pelmoran.launcher username keyring-probe");
    return {};
  }

  std::filesystem::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
  std::string error_;
};

// libsecret keeps its first connection for the life of the process, so every suite shares one
// session, started on first use and stopped when the process ends.
KeyringSession& keyring() {
  static KeyringSession session;
  return session;
}

class SecretStoreTest : public ::testing::Test {
 protected:
  // Starts the session before any test of the suite. SetUp then fails each test with the reason if
  // it could not start.
  static void SetUpTestSuite() { keyring(); }
  void SetUp() override { ASSERT_EQ(keyring().error(), "") << "keyring for the secret tests"; }

  // Builds the expected variant: value() for a found or missing entry, error() for a failure text.
  static SecretLookup value(std::optional<std::string> text) {
    return SecretLookup(std::in_place_index<0>, std::move(text));
  }
  static SecretLookup error(std::string text) { return SecretLookup(std::in_place_index<1>, std::move(text)); }
};

TEST_F(SecretStoreTest, StoredValuesAreSharedWithOtherClients) {
  // Cyrillic, an emoji, quotes and a newline must pass byte for byte in both directions.
  const std::string token = "eyJ.токен.🔑 \"quoted\"\nline";
  EXPECT_EQ(secret_set("refresh_token", token), std::nullopt);
  const ToolRun ours = tool_lookup("refresh_token");
  EXPECT_EQ(ours.status, 0);
  EXPECT_EQ(ours.output, token);

  ASSERT_EQ(tool_store("written_elsewhere", "значение").status, 0);
  EXPECT_EQ(secret_get("written_elsewhere"), value("значение"));
}

TEST_F(SecretStoreTest, SetReplacesTheEarlierValue) {
  ASSERT_EQ(secret_set("replaced", "first"), std::nullopt);
  ASSERT_EQ(secret_set("replaced", "second"), std::nullopt);
  EXPECT_EQ(secret_get("replaced"), value("second"));
  // One item after two sets shows the second replaced the first instead of adding to it.
  EXPECT_EQ(tool_item_count("replaced"), 1u);
}

TEST_F(SecretStoreTest, MissingEntriesAreNullAndDeleteRemovesEveryCopy) {
  // A missing entry is a null value, not an error, and deleting it succeeds.
  EXPECT_EQ(secret_get("never_stored"), value(std::nullopt));
  EXPECT_EQ(secret_delete("never_stored"), std::nullopt);

  ASSERT_EQ(secret_set("deleted", "ours"), std::nullopt);
  ASSERT_EQ(tool_store("deleted_elsewhere", "theirs").status, 0);
  // Delete also removes an item written by the other client. The non-zero lookup statuses below
  // confirm both are gone.
  EXPECT_EQ(secret_delete("deleted"), std::nullopt);
  EXPECT_EQ(secret_delete("deleted_elsewhere"), std::nullopt);
  EXPECT_EQ(secret_get("deleted"), value(std::nullopt));
  EXPECT_NE(tool_lookup("deleted").status, 0);
  EXPECT_NE(tool_lookup("deleted_elsewhere").status, 0);
}

TEST_F(SecretStoreTest, ValueThatIsNotUtf8IsAnError) {
  ASSERT_EQ(tool_store("binary", "\xff\xfe").status, 0);
  // Two bytes that are not valid UTF-8 make get fail instead of returning them.
  EXPECT_EQ(secret_get("binary"), error("Data is not UTF-8 encoded"));
}

struct LimitCase {
  const char* name;
  std::string key;
  std::string value;
  std::optional<std::string> error;  // for all three commands when it is the key's
};

// Lets gtest print a case by its name rather than dumping the long key and value.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

std::string repeat(const std::string& piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

const std::string kKeyTooLong = "Attribute 'user' is longer than platform limit of 513 chars";
const std::string kValueTooLong = "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars";
const std::string kAstral = "\U0001F511";  // two UTF-16 code units

class SecretLimitTest : public SecretStoreTest, public ::testing::WithParamInterface<LimitCase> {};

// A key over the limit makes all three commands fail with the same text. A value over the limit
// fails only set: get then finds nothing and delete succeeds. Accepted values are read back
// through secret-tool and deleted.
TEST_P(SecretLimitTest, LimitsAreCheckedBeforeTheStore) {
  const LimitCase& c = GetParam();
  const SecretLookup stored = c.error ? error(*c.error) : value(c.value);
  const std::optional<std::string> set_answer = c.error;
  const bool key_error = c.error == kKeyTooLong;

  EXPECT_EQ(secret_set(c.key, c.value), set_answer);
  if (key_error) {
    EXPECT_EQ(secret_get(c.key), stored);
    EXPECT_EQ(secret_delete(c.key), c.error);
    return;
  }
  EXPECT_EQ(secret_get(c.key), c.error ? value(std::nullopt) : stored);
  if (!c.error) {
    const ToolRun theirs = tool_lookup(c.key);
    EXPECT_EQ(theirs.status, 0);
    EXPECT_EQ(theirs.output, c.value);
  }
  EXPECT_EQ(secret_delete(c.key), std::nullopt);
}

// "é" is two UTF-8 bytes, so 256 of them plus "k" is 513 bytes and is accepted, while 257 is 514
// and is refused. Values count UTF-16 units: 1280 pass and 1281 fail, and the astral character
// counts as two. KeyCheckedBeforeValue has both over the limit and expects the key's text.
INSTANTIATE_TEST_SUITE_P(
    Limits, SecretLimitTest,
    ::testing::Values(LimitCase{"Key513Bytes", repeat("é", 256) + "k", "v", std::nullopt},
                      LimitCase{"Key514Bytes", repeat("é", 257), "v", kKeyTooLong},
                      LimitCase{"KeyCheckedBeforeValue", repeat("k", 514), repeat("v", 1281), kKeyTooLong},
                      LimitCase{"Value1280Units", "ascii", repeat("v", 1280), std::nullopt},
                      LimitCase{"Value1281Units", "ascii", repeat("v", 1281), kValueTooLong},
                      LimitCase{"Value1280CyrillicUnitsIs2560Bytes", "cyrillic", repeat("ж", 1280), std::nullopt},
                      LimitCase{"AstralCharacterAt1280Units", "astral", repeat("v", 1278) + kAstral, std::nullopt},
                      LimitCase{"AstralCharacterAt1281Units", "astral", repeat("v", 1279) + kAstral, kValueTooLong},
                      LimitCase{"EmptyValueIsNotNull", "empty", "", std::nullopt},
                      LimitCase{"ValueWithNul", "nul", std::string("a\0b", 3), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Without a reachable Secret Service nothing falls back to a file: every command fails. Runs in
// a fresh process so that no earlier connection of libsecret is reused.
TEST(SecretStoreWithoutService, EveryCommandFails) {
  // The threadsafe style re-runs this test in a fresh process. The earlier style is saved here and
  // put back after.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Points the bus address at a socket path in an empty folder, so no connection can be made. The
  // child exits 0 only if every command failed with the storage prefix, and 3 if the folder could
  // not be made; _Exit ends it without running static destructors.
  EXPECT_EXIT(
      {
        std::string pattern = (std::filesystem::temp_directory_path() / "pelmoran-nobus-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::_Exit(3);
        setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + pattern + "/missing").c_str(), 1);
        const SecretLookup got = secret_get("k");
        const std::optional<std::string> set = secret_set("k", "v");
        const std::optional<std::string> deleted = secret_delete("k");
        const std::string prefix = "Couldn't access platform secure storage: ";
        const bool all_failed = got.index() == 1 && std::get<1>(got).rfind(prefix, 0) == 0 && set &&
                                set->rfind(prefix, 0) == 0 && deleted && deleted->rfind(prefix, 0) == 0;
        std::filesystem::remove_all(pattern);
        std::_Exit(all_failed ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace pelmoran::host
