/*
 * Tests startup: the hidden-start rule, deep-link and second-start handling, tray and main-window
 * events, the order of setup_app's steps, fatal start failures and the context-building thread.
 * FakeApp stands in for StartupPlatform. It logs each window and platform call as a line of text,
 * keeps every callback it is handed (deep-link listener, tray handlers, timers) so tests can fire
 * them later, and fails a step whenever that step's error text is set. RecordingHost logs emitted
 * events, and SetupFixture supplies SetupServices whose lambdas hand out its settings and presence
 * and collect standard-error lines and log notes.
 */
#include "shell/startup.h"

#include <pthread.h>

#include <chrono>
#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "discord/presence.h"
#include "shell/tests/xdg_test_env.h"

namespace pelmoran::shell {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RecordingHost : public ShellHost {
 public:
  // Each event becomes one text line with its JSON payload dump, so expectations can match the
  // exact text.
  void emit(std::string_view event, const nlohmann::json& payload) override {
    log.push_back("emit " + std::string(event) + " " + payload.dump());
  }
  void emit_to(std::string_view window, std::string_view event, const nlohmann::json& payload) override {
    log.push_back("emit_to " + std::string(window) + " " + std::string(event) + " " + payload.dump());
  }
  // Runs the task inline, so anything posted to the main thread has happened by the time the
  // caller returns.
  void run_on_main(std::function<void()> task) override { task(); }
  std::vector<std::string> log;
};

class FakeApp : public StartupPlatform {
 public:
  // A 1×1 RGBA icon (four zero bytes) lets setup find a default window icon; the death test
  // removes it.
  FakeApp() { ctx.default_window_icon = config::RgbaImage{std::vector<std::uint8_t>(4, 0), 1, 1}; }

  // Ignores its arguments; only build_error decides the result.
  Result<void> build(config::AppContext, Handlers) override { return outcome(build_error); }
  // Calls setup only when run_setup is set, throws its result away, and always returns 0.
  int run_event_loop(std::function<Result<void>()> setup) override {
    if (run_setup) (void)setup();
    return 0;
  }
  // Says on standard error what the window would show, for the death tests to read.
  void show_start_failure(std::string_view message) override {
    std::fprintf(stderr, "window: %.*s\n", static_cast<int>(message.size()), message.data());
  }
  // Timers are only stored, never fired; tests call a stored task to stand for the delay running
  // out.
  void after(std::chrono::milliseconds delay, std::function<void()> task) override {
    timers.push_back({delay, std::move(task)});
  }
  const std::vector<std::string>& args() override { return argv; }
  const config::AppContext& context() override { return ctx; }
  // Only the main window can be made absent; every other label exists.
  bool has_window(std::string_view label) override { return label == "main" ? main_exists : true; }
  void unminimize(std::string_view label) override { log.push_back("unminimize " + std::string(label)); }
  void show(std::string_view label) override { log.push_back("show " + std::string(label)); }
  void focus(std::string_view label) override { log.push_back("focus " + std::string(label)); }
  void hide(std::string_view label) override { log.push_back("hide " + std::string(label)); }
  void exit(int code) override { log.push_back("exit " + std::to_string(code)); }
  ShellHost& host() override { return events; }
  // Keeps the state setup built so tests can read its tray, discord and running members.
  void manage_state(std::shared_ptr<AppState> s) override {
    log.push_back("manage_state");
    state = std::move(s);
  }
  Result<void> register_url_schemes() override {
    log.push_back("register_url_schemes");
    return outcome(scheme_error);
  }
  void listen_deep_links(std::function<void(const std::string&)> l) override {
    log.push_back("listen_deep_links");
    listener = std::move(l);
  }
  std::optional<std::string> normalize_url(std::string_view url) override {
    std::string s(url);
    auto colon = s.find(':');
    if (colon == std::string::npos) return std::nullopt;
    for (std::size_t i = 0; i < colon; ++i) s[i] = static_cast<char>(std::tolower(s[i]));
    return s;
  }
  // Logs the tooltip, the left-click flag and each id=text pair, and keeps all three handlers.
  // When shown_at_once is set, on_shown is called before returning, as a host answering while the
  // tray is made, and this happens even if tray_error then fails the call.
  Result<void> create_tray(const std::vector<TrayMenuItem>& items, std::string_view tooltip, bool menu_on_left_click,
                           std::function<void(std::string_view)> on_menu,
                           std::function<void(const TrayIconEvent&)> on_icon,
                           std::function<void(bool)> on_shown) override {
    std::string entry = "create_tray " + std::string(tooltip) + (menu_on_left_click ? " left-menu" : "");
    for (const auto& i : items) entry += " " + i.id + "=" + i.text;
    log.push_back(entry);
    tray_menu = std::move(on_menu);
    tray_icon = std::move(on_icon);
    tray_shown = std::move(on_shown);
    if (shown_at_once) tray_shown(*shown_at_once);
    return outcome(tray_error);
  }
  Result<void> create_notify_window(const NotifyWindowSpec& spec) override {
    log.push_back("create_notify_window " + spec.label + " " + spec.page + " " + std::to_string(spec.width) + "x" +
                  std::to_string(spec.height));
    return outcome(notify_error);
  }
  Result<void> make_click_through(std::string_view label) override {
    log.push_back("make_click_through " + std::string(label));
    return outcome(click_error);
  }

  std::vector<std::string> argv{"/usr/bin/pelmoran-launcher"};
  config::AppContext ctx;
  bool main_exists = true;
  std::optional<std::string> build_error, scheme_error, tray_error, notify_error, click_error;
  bool run_setup = false;
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
  std::optional<bool> shown_at_once;  // the tray's first word comes while it is made

  // Turns an optional failure text into an Error::other result, or success when it is empty.
  static Result<void> outcome(const std::optional<std::string>& failure) {
    if (failure) return err(Error::other(*failure));
    return {};
  }
  RecordingHost events;
  std::vector<std::string> log;
  std::shared_ptr<AppState> state;
  std::function<void(const std::string&)> listener;
  std::function<void(std::string_view)> tray_menu;
  std::function<void(const TrayIconEvent&)> tray_icon;
  std::function<void(bool)> tray_shown;
};

class RecordingPresence : public discord::PresenceSender {
 public:
  // Flattens each command into details|state|restart-or-keep so ElementsAre can match it as one
  // string.
  bool send(discord::PresenceCommand cmd) override {
    sent.push_back(cmd.details + "|" + cmd.state + "|" + (cmd.restart_timer ? "restart" : "keep"));
    return true;
  }
  std::vector<std::string> sent;
};

struct SetupFixture {
  Settings settings;
  std::shared_ptr<RecordingPresence> presence = std::make_shared<RecordingPresence>();
  std::vector<std::string> stderr_lines;
  std::vector<std::string> notes;
  // The lambdas capture this, so the fixture must outlive every use of the services; settings are
  // returned as a copy at each call.
  SetupServices services() {
    return {[this] { return settings; }, [this] { return presence; },
            [this](std::string_view line) { stderr_lines.emplace_back(line); },
            [this](std::string_view line) { notes.emplace_back(line); }};
  }
};

// The three calls, in this order, that bring the main window forward.
const std::vector<std::string> kShowMain{"unminimize main", "show main", "focus main"};

// Hidden when the setting is on or any argument, the program path included, equals "--minimized"
// exactly; a different case or an "=value" suffix does not count.
TEST(StartHidden, OnlyTheExactArgumentOrTheSetting) {
  Settings visible;
  Settings minimized;
  minimized.start_minimized = true;
  struct Case {
    std::vector<std::string> args;
    bool hidden;
  };
  const Case cases[] = {
      {{"/p"}, false},
      {{"/p", "--minimized"}, true},
      {{"--minimized"}, true},  // the program path is scanned too
      {{"/p", "--Minimized"}, false},
      {{"/p", "--minimized=1"}, false},
      {{"/p", "pelmoran://x", "--minimized"}, true},
  };
  // On failure, the last argument labels the case.
  for (const auto& c : cases) EXPECT_EQ(start_hidden(visible, c.args), c.hidden) << c.args.back();
  EXPECT_TRUE(start_hidden(minimized, {"/p"}));
}

TEST(IncomingLinks, EachPelmoranArgumentIsEmittedThenMainIsShown) {
  FakeApp app;
  handle_incoming_links(app, {"/usr/bin/p", "pelmoran://signin?code=1", "--minimized", "PELMORAN://x",
                              "https://example.org", "pelmoran://b", "pelmoran:/"});
  EXPECT_THAT(app.events.log,
              ElementsAre(R"(emit deep-link "pelmoran://signin?code=1")", R"(emit deep-link "pelmoran://b")"));
  EXPECT_EQ(app.log, kShowMain);

  FakeApp empty;
  handle_incoming_links(empty, {});
  EXPECT_THAT(empty.events.log, IsEmpty());
  EXPECT_EQ(empty.log, kShowMain);

  FakeApp no_main;
  no_main.main_exists = false;
  handle_incoming_links(no_main, {"pelmoran://x"});
  EXPECT_THAT(no_main.log, IsEmpty());
}

TEST(IncomingLinks, SecondStartDeliversEachLinkOnce) {
  // The deep-link facility took the one link and emitted its normalised form; the callback then
  // only brings the window forward.
  FakeApp app;
  on_deep_link_event(app, R"(["PELMORAN://signin?code=x"])");
  // With true as the last argument, on_second_start emits nothing itself and only shows the main
  // window.
  on_second_start(app, {"/p", "PELMORAN://signin?code=x"}, true);
  EXPECT_THAT(app.events.log, ElementsAre(R"(emit deep-link "pelmoran://signin?code=x")"));

  // Several arguments: the facility does not apply, every link comes from the callback.
  FakeApp many;
  on_second_start(many, {"/p", "--minimized", "pelmoran://a"}, false);
  EXPECT_THAT(many.events.log, ElementsAre(R"(emit deep-link "pelmoran://a")"));
  EXPECT_EQ(many.log, kShowMain) << "--minimized on a second start does not hide";

  // A payload that is not a JSON array of texts is ignored.
  FakeApp bad;
  // Text that is not JSON, an object, a non-string element, and a string normalize_url rejects all
  // emit nothing and leave the window alone.
  for (const char* payload : {"not json", R"({"a":1})", R"([1])", R"(["no scheme"])"}) {
    on_deep_link_event(bad, payload);
  }
  EXPECT_THAT(bad.events.log, IsEmpty());
  EXPECT_THAT(bad.log, IsEmpty());
}

// Menu id "open" shows main and "quit" exits with 0; any other id is ignored.
TEST(Tray, MenuAndIconClicks) {
  FakeApp app;
  on_tray_menu_event(app, "open");
  EXPECT_EQ(app.log, kShowMain);
  app.log.clear();
  on_tray_menu_event(app, "other");
  EXPECT_THAT(app.log, IsEmpty());
  on_tray_menu_event(app, "quit");
  EXPECT_THAT(app.log, ElementsAre("exit 0"));

  using E = TrayIconEvent;
  struct Case {
    E event;
    bool shows;
  };
  // Only a left single click on release shows main; a press, another button, a double click or the
  // pointer entering do nothing.
  const Case cases[] = {
      {{E::Kind::kClick, E::Button::kLeft, E::State::kUp}, true},
      {{E::Kind::kClick, E::Button::kLeft, E::State::kDown}, false},
      {{E::Kind::kClick, E::Button::kRight, E::State::kUp}, false},
      {{E::Kind::kClick, E::Button::kMiddle, E::State::kUp}, false},
      {{E::Kind::kDoubleClick, E::Button::kLeft, E::State::kUp}, false},
      {{E::Kind::kEnter, E::Button::kLeft, E::State::kUp}, false},
  };
  for (const auto& c : cases) {
    FakeApp a;
    on_tray_icon_event(a, c.event);
    EXPECT_EQ(a.log == kShowMain, c.shows);
  }
}

// The close is cancelled, and main hidden, only when tray and close_to_tray are both true; the
// return value tells whether it was cancelled. Destroying main exits with 0.
TEST(MainWindow, CloseHidesOnlyWithTrayAndCloseToTray) {
  struct Case {
    bool tray, close_to_tray, cancelled;
  };
  for (const auto& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
    FakeApp app;
    AppState state;
    state.tray = c.tray;
    state.settings.with([&](Settings& s) { s.close_to_tray = c.close_to_tray; });
    EXPECT_EQ(on_main_close_requested(app, state), c.cancelled);
    EXPECT_EQ(app.log, c.cancelled ? std::vector<std::string>{"hide main"} : std::vector<std::string>{});
  }
  FakeApp app;
  on_main_destroyed(app);
  EXPECT_THAT(app.log, ElementsAre("exit 0"));
}

// setup_app hands the state over first, then registers schemes and the link listener, makes the
// tray with its two items, makes and click-throughs the notify window, and finally hides main for
// a --minimized start.
TEST(Setup, StepsInOrder) {
  FakeApp app;
  app.argv.push_back("--minimized");
  SetupFixture f;
  ASSERT_TRUE(setup_app(app, f.services()));
  EXPECT_THAT(app.log,
              ElementsAre("manage_state", "register_url_schemes", "listen_deep_links",
                          "create_tray Pelmoran open=Открыть Pelmoran quit=Выход",
                          "create_notify_window notify notify.html 380x330", "make_click_through notify", "hide main"));
  EXPECT_THAT(f.presence->sent, ElementsAre("В лаунчере|Pelmoran|restart"));
  ASSERT_TRUE(app.state);
  // The icon counts as a tray only while a host shows it; closing the window follows that.
  EXPECT_FALSE(app.state->tray);
  // Each call to the captured on_shown updates state->tray, and closing the window follows the new
  // value straight away.
  for (bool shown : {true, false, true}) {
    app.tray_shown(shown);
    EXPECT_EQ(app.state->tray, shown);
    FakeApp closing;
    EXPECT_EQ(on_main_close_requested(closing, *app.state), shown);
  }
  EXPECT_EQ(app.state->discord, f.presence);
  EXPECT_TRUE(app.state->running);
  EXPECT_THAT(f.stderr_lines, IsEmpty());

  // The listener and the tray handlers registered by setup reach the handlers.
  app.log.clear();
  app.listener(R"(["pelmoran://signin?code=y"])");
  app.tray_menu("open");
  EXPECT_THAT(app.events.log, ElementsAre(R"(emit deep-link "pelmoran://signin?code=y")"));
  // The link and the "open" item each bring main forward with three calls, giving six entries.
  EXPECT_EQ(app.log.size(), 6u);
}

// A hidden start hides the main window only while a tray host shows the icon. A host that is not
// there yet may still come (a panel started after the launcher): the window shows only once the
// wait for one is over and the tray has said that none shows it; a host that comes later finds it
// shown, and nothing then hides it again. A later word that no host shows the icon any more shows
// the window (nothing for a window on screen, no focus taken).
TEST(Setup, AHiddenStartStaysHiddenOnlyWhereATrayShowsTheIcon) {
  enum Event { kShown, kNone, kWaitOver };
  const std::vector<std::string> hide{"hide main"};
  // Returns a copy of a with b appended, for building expected window histories.
  const auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    bool minimized_argument, start_minimized;
    std::optional<bool> during_setup;
    std::vector<Event> after_setup;
    std::vector<std::string> window;  // what happened to the main window
  };
  const Case cases[] = {
      {"--minimized, a tray shows the icon", true, false, std::nullopt, {kShown, kWaitOver}, hide},
      {"start_minimized, a tray shows the icon, then none does",
       false,
       true,
       std::nullopt,
       {kShown, kNone},
       then(hide, {"show main"})},
      {"--minimized, no tray host by the end of the wait",
       true,
       false,
       std::nullopt,
       {kNone, kWaitOver},
       then(hide, kShowMain)},
      {"start_minimized, no tray host by the end of the wait",
       false,
       true,
       std::nullopt,
       {kNone, kWaitOver},
       then(hide, kShowMain)},
      {"no host yet: it stays hidden until the wait is over", true, false, std::nullopt, {kNone}, hide},
      {"a panel's watcher that comes within the wait", true, false, std::nullopt, {kNone, kShown, kWaitOver}, hide},
      {"the wait over before the tray's first word (a slow bus): the word decides",
       true,
       false,
       std::nullopt,
       {kWaitOver, kNone},
       then(hide, kShowMain)},
      {"the wait over before a slow bus brings a host", true, false, std::nullopt, {kWaitOver, kShown}, hide},
      {"a host that comes after the wait finds it shown",
       true,
       false,
       std::nullopt,
       {kNone, kWaitOver, kShown},
       then(hide, kShowMain)},
      {"a host that came later goes",
       true,
       false,
       std::nullopt,
       {kNone, kWaitOver, kShown, kNone},
       then(then(hide, kShowMain), {"show main"})},
      {"a tray shown while setup runs", true, false, true, {kWaitOver}, hide},
      {"no tray yet while setup runs, one comes", false, true, false, {kShown, kWaitOver}, hide},
      {"no tray while setup runs, none comes", false, true, false, {kWaitOver}, then(hide, kShowMain)},
      {"a visible start, a host comes and goes", false, false, std::nullopt, {kShown, kNone, kWaitOver}, {"show main"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeApp app;
    if (c.minimized_argument) app.argv.push_back("--minimized");
    app.shown_at_once = c.during_setup;
    SetupFixture f;
    f.settings.start_minimized = c.start_minimized;
    ASSERT_TRUE(setup_app(app, f.services()));
    // Setup registers exactly one timer, of kTrayHostWait, which stands for the wait for a tray
    // host.
    ASSERT_EQ(app.timers.size(), 1u);
    EXPECT_EQ(app.timers[0].first, kTrayHostWait);
    // kWaitOver fires that timer; kShown and kNone tell the tray handler whether a host shows the
    // icon.
    for (Event event : c.after_setup) {
      if (event == kWaitOver) {
        app.timers[0].second();
      } else {
        app.tray_shown(event == kShown);
      }
    }
    std::vector<std::string> window;
    // Only calls on the main window are kept, so tray and notify entries drop out of the
    // comparison.
    for (const auto& entry : app.log) {
      if (entry.ends_with(" main")) window.push_back(entry);
    }
    EXPECT_EQ(window, c.window);
  }
}

// The launcher's log says whether a tray host shows the icon, each time that changes.
TEST(Setup, TheLogSaysWhetherATrayHostShowsTheIcon) {
  FakeApp app;
  SetupFixture f;
  ASSERT_TRUE(setup_app(app, f.services()));
  app.tray_shown(false);
  app.tray_shown(true);
  // One note for each change, in order, and nothing goes to standard error.
  EXPECT_THAT(f.notes, ElementsAre(std::string(kTrayNotShownNote), std::string(kTrayShownNote)));
  EXPECT_THAT(f.stderr_lines, IsEmpty());
}

// With discord_rpc off no command is sent, yet the sender is still stored in the state; a visible
// start never ends with hiding main.
TEST(Setup, DiscordOffAndVisibleStart) {
  FakeApp app;
  SetupFixture f;
  f.settings.discord_rpc = false;
  ASSERT_TRUE(setup_app(app, f.services()));
  EXPECT_THAT(f.presence->sent, IsEmpty());
  EXPECT_EQ(app.state->discord, f.presence) << "the presence thread runs all the same";
  EXPECT_NE(app.log.back(), "hide main");
}

TEST(Setup, FailuresOfTheOptionalStepsGoOn) {
  {
    // A failed scheme registration writes nothing to standard error. A failed notify window is
    // reported with the "notification window: " prefix and make_click_through is never called for
    // it.
    FakeApp app;
    app.scheme_error = "read-only home";
    app.notify_error = "asset not found: notify.html";
    SetupFixture f;
    EXPECT_TRUE(setup_app(app, f.services()));
    EXPECT_THAT(f.stderr_lines, ElementsAre("notification window: asset not found: notify.html"));
    EXPECT_EQ(std::count(app.log.begin(), app.log.end(), "make_click_through notify"), 0);
  }
  {
    FakeApp app;
    // A click-through failure is reported with the same prefix and setup still succeeds.
    app.click_error = "no input shape";
    SetupFixture f;
    EXPECT_TRUE(setup_app(app, f.services()));
    EXPECT_THAT(f.stderr_lines, ElementsAre("notification window: no input shape"));
  }
  {
    // A tray failure stops setup and its error text comes back unchanged.
    FakeApp app;
    app.tray_error = "no menu";
    SetupFixture f;
    EXPECT_EQ(setup_app(app, f.services()).error().text(), "no menu");
  }
}

TEST(SetupDeathTest, MissingIconStopsWithIcon) {
  // The threadsafe style re-runs the test binary in the child. A missing icon must end with code
  // 101, and standard error must begin with "icon" and a newline.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  FakeApp app;
  app.ctx.default_window_icon.reset();
  SetupFixture f;
  EXPECT_EXIT((void)setup_app(app, f.services()), ::testing::ExitedWithCode(101), "^icon\n");
}

// A start that fails tells the player why in a window, besides standard error, and ends with 101:
// from a desktop menu nothing else would show.
class StartFailureDeathTest : public testing::XdgTestEnv {};

TEST_F(StartFailureDeathTest, TheReasonIsShownInAWindowThenTheStartEnds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The re-run child ends without tearing its fixture down: its folder goes inside ours.
  set_env("TMPDIR", root_.string());
  struct Case {
    const char* what;
    std::optional<std::string> build_error, tray_error;
    std::string message;
  };
  // A build failure is prefixed "error while running Pelmoran: ", while a setup failure, reached
  // through run_event_loop, is prefixed "Failed to setup app: ".
  const Case cases[] = {
      {"the application cannot be built", "single instance: open /run/x.lock: Permission denied", std::nullopt,
       "error while running Pelmoran: single instance: open /run/x.lock: Permission denied"},
      {"setup fails", std::nullopt, "no menu", "Failed to setup app: no menu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeApp app;
    app.build_error = c.build_error;
    app.tray_error = c.tray_error;
    app.run_setup = true;
    // The expected standard-error text puts the message before the window line, so run writes it
    // to standard error before showing the failure window.
    EXPECT_EXIT(run(app, [] { return config::AppContext{}; }), ::testing::ExitedWithCode(101),
                c.message + "\nwindow: " + c.message + "\n");
  }
}

// The builder runs on a thread named "gen-context" (the buffer fits a Linux thread name and its
// terminator) with at least kContextStackSize of stack, and its context is returned unchanged.
TEST(ContextThread, RunsOnAnEightMebibyteStack) {
  std::size_t stack = 0;
  std::string name;
  auto ctx = build_context_on_own_thread([&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buf[16] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    config::AppContext c;
    c.identifier = "built";
    return c;
  });
  EXPECT_EQ(ctx.identifier, "built");
  EXPECT_GE(stack, kContextStackSize);
  EXPECT_EQ(name, "gen-context");
}

TEST(ContextThreadDeathTest, FailureEndsWith101) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An exception thrown by the builder ends the process with code 101 and this message, rather
  // than reaching the caller.
  EXPECT_EXIT(build_context_on_own_thread([]() -> config::AppContext { throw std::runtime_error("boom"); }),
              ::testing::ExitedWithCode(101), "generated application context failed during creation");
}

}  // namespace
}  // namespace pelmoran::shell
