/*
 * Holds each guarded web view to its page: a ViewGuard on the view carries the page and its
 * PageRecovery, WebKit's policy, load and process signals feed it, and losses become timed
 * reloads. The top-frame rules compile once, asynchronously, into state the guard and every
 * ViewGuard share. Until then, views wait for the filter and page loads wait in a queue holding
 * view references.
 */
#include "host/page_guard.h"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "host/page_recovery.h"
#include "host/system_open.h"
#include "host/top_frame_rules.h"

namespace pelmoran::host {

// Shared by PageGuard and each ViewGuard; the compile callback reaches it only weakly.
struct PageGuard::Shared {
  std::vector<std::string> pages;
  std::vector<std::string> frame_origins;
  // Set once, when compiling ends with or without a filter; after that views get the filter and
  // pages load at once.
  bool ready = false;
  WebKitUserContentFilter* filter = nullptr;  // none when the rules could not be compiled
  // Waiting for the rules: views to give them to, and pages to load then (each view held).
  std::vector<WebKitWebView*> waiting_views;
  std::vector<std::pair<WebKitWebView*, std::string>> waiting_pages;

  ~Shared() {
    for (auto* view : waiting_views) g_object_unref(view);
    for (auto& [view, page] : waiting_pages) g_object_unref(view);
    if (filter) webkit_user_content_filter_unref(filter);
  }
};

namespace {

constexpr const char* kViewKey = "pelmoran-page-guard";

// What the guard keeps for one view; it goes with the view.
struct ViewGuard {
  // Keeps the shared state alive while the view lives, even after the PageGuard is gone.
  std::shared_ptr<PageGuard::Shared> shared;
  WebKitWebView* view;
  PageRecovery recovery;
  std::string page;  // the page to bring back; empty until one was loaded
  // Pending reload source; it is removed with the guard, so its callback never sees a freed
  // ViewGuard.
  guint timer = 0;

  ~ViewGuard() {
    if (timer) g_source_remove(timer);
  }
};

// Null for a view that was never guarded; each handler then skips its guard work.
ViewGuard* guard_of(WebKitWebView* view) {
  return static_cast<ViewGuard*>(g_object_get_data(G_OBJECT(view), kViewKey));
}

void give_filter(const PageGuard::Shared& shared, WebKitWebView* view) {
  if (shared.filter)
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(view), shared.filter);
}

void load_now(WebKitWebView* view, const std::string& page) { webkit_web_view_load_uri(view, page.c_str()); }

// Turns a recovery step into a timer that reloads the page after the step's delay. A zero delay
// still waits for the main loop, outside the reporting signal.
void follow(ViewGuard* guard, PageRecovery::Step step) {
  if (!step || guard->page.empty()) {
    // Without a page of its own yet there is nothing to bring back; the wait is over.
    if (step) guard->recovery.reload_due();
    return;
  }
  // At most one reload timer per view: a newer step replaces the waiting one.
  if (guard->timer) g_source_remove(guard->timer);
  guard->timer = g_timeout_add(
      static_cast<guint>(step->delay.count()),
      [](gpointer data) -> gboolean {
        auto* g = static_cast<ViewGuard*>(data);
        g->timer = 0;
        // If the page was committed during the wait, this is false and no reload happens; the due
        // flag clears either way.
        if (g->recovery.reload_due()) {
          std::fprintf(stderr, "page guard: the window lost its page; loading it again\n");
          load_now(g->view, g->page);
        }
        return G_SOURCE_REMOVE;
      },
      guard);
}

PageRecovery::Time now() { return std::chrono::steady_clock::now(); }

// Maps WebKit's decision into navigation_verdict's terms: actions carry gesture, link and form
// facts, and main-frame responses carry the MIME type. Other decisions are left to WebKit.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  auto* guard = guard_of(view);
  if (!guard) return FALSE;
  const auto& shared = *guard->shared;
  NavigationKind kind;
  NavigationFacts facts;
  WebKitURIRequest* request = nullptr;
  const char* mime = nullptr;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::kNewWindow
                                                                   : NavigationKind::kFrameNavigation;
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      request = webkit_navigation_action_get_request(action);
      facts.user_gesture = webkit_navigation_action_is_user_gesture(action);
      const auto navigation = webkit_navigation_action_get_navigation_type(action);
      facts.link_click = navigation == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
      facts.form =
          navigation == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || navigation == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      kind = NavigationKind::kMainFrameResponse;
      request = webkit_response_policy_decision_get_request(response);
      mime = webkit_uri_response_get_mime_type(webkit_response_policy_decision_get_response(response));
      break;
    }
    default: return FALSE;
  }
  if (mime) facts.mime_type = mime;
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string target = uri ? uri : "";
  std::vector<std::string_view> frames(shared.frame_origins.begin(), shared.frame_origins.end());
  switch (navigation_verdict(kind, target, guard->page, frames, facts)) {
    case NavigationVerdict::kAllow: return FALSE;  // WebKit's default decision
    case NavigationVerdict::kOpenInSystem:
      // The navigation is stopped before the system opener is asked, and the opener's result is
      // not used.
      webkit_policy_decision_ignore(decision);
      (void)open_in_system(target);
      return TRUE;
    case NavigationVerdict::kRefuse: webkit_policy_decision_ignore(decision); return TRUE;
  }
  return FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  auto* guard = guard_of(view);
  // Only a commit tells which document the main frame shows; a null URI counts as not our page.
  if (!guard || event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  follow(guard, guard->recovery.committed(uri ? uri : "", now()));
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar*, GError* error, gpointer) {
  // A load the next one replaced says nothing about the page.
  const bool replaced = g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED);
  if (auto* guard = guard_of(view); guard && !replaced) {
    // A failure at commit means our document is already gone; an earlier one leaves it on screen.
    follow(guard, guard->recovery.failed(event == WEBKIT_LOAD_COMMITTED, now()));
  }
  return TRUE;  // never WebKit's error page in place of ours
}

void on_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason, gpointer) {
  // A dead web process always counts as a loss.
  if (auto* guard = guard_of(view)) follow(guard, guard->recovery.process_ended(now()));
}

// Finishes the constructor's compile; the heap weak pointer is freed here on every path.
void on_rules_compiled(GObject* store, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::weak_ptr<PageGuard::Shared>> weak(static_cast<std::weak_ptr<PageGuard::Shared>*>(data));
  GError* error = nullptr;
  WebKitUserContentFilter* filter =
      webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(store), result, &error);
  auto shared = weak->lock();
  // Reached only when the PageGuard and every guarded view are gone; the filter is released
  // unused.
  if (!shared) {
    if (filter) webkit_user_content_filter_unref(filter);
    g_clear_error(&error);
    return;
  }
  if (!filter) {
    // The navigation rule and the page's return still hold; only the top frame's second lock is missing.
    std::fprintf(stderr, "page guard: top-frame rules not compiled: %s\n", error ? error->message : "no reason");
    g_clear_error(&error);
  }
  // The filter may be null; ready is set anyway so pages are not held back.
  shared->filter = filter;
  shared->ready = true;
  // The lists are emptied before their loops, so each queued reference is released exactly once.
  for (auto* view : std::exchange(shared->waiting_views, {})) {
    give_filter(*shared, view);
    g_object_unref(view);
  }
  for (auto& [view, page] : std::exchange(shared->waiting_pages, {})) {
    load_now(view, page);
    g_object_unref(view);
  }
}

}  // namespace

// Compiles the rules for the given pages into a WebKit store under the identifier top-frame.
PageGuard::PageGuard(std::vector<std::string> pages, std::span<const std::string_view> frame_origins,
                     std::string store_dir)
    : shared_(std::make_shared<Shared>()) {
  shared_->pages = std::move(pages);
  shared_->frame_origins.assign(frame_origins.begin(), frame_origins.end());
  g_mkdir_with_parents(store_dir.c_str(), 0700);
  WebKitUserContentFilterStore* store = webkit_user_content_filter_store_new(store_dir.c_str());
  const std::string rules = top_frame_rules(shared_->pages);
  GBytes* bytes = g_bytes_new(rules.data(), rules.size());
  webkit_user_content_filter_store_save(store, "top-frame", bytes, nullptr, on_rules_compiled,
                                        new std::weak_ptr<Shared>(shared_));
  g_bytes_unref(bytes);
  g_object_unref(store);
}

PageGuard::~PageGuard() = default;

// Attaches a ViewGuard, freed with the view, and connects the four handlers that feed it.
void PageGuard::guard(WebKitWebView* view) {
  // Nothing is the view's page until one is loaded into it.
  auto* guard = new ViewGuard{shared_, view, PageRecovery(""), {}, 0};
  g_object_set_data_full(G_OBJECT(view), kViewKey, guard, [](gpointer g) { delete static_cast<ViewGuard*>(g); });
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_process_ended), nullptr);
  if (shared_->ready) {
    give_filter(*shared_, view);
  } else {
    shared_->waiting_views.push_back(WEBKIT_WEB_VIEW(g_object_ref(view)));
  }
}

// Works on an unguarded view too, but then nothing brings its page back.
void PageGuard::load(WebKitWebView* view, std::string page_uri) {
  if (auto* guard = guard_of(view)) {
    guard->page = page_uri;
    // A fresh recovery drops any earlier loss count and pending due flag.
    guard->recovery = PageRecovery(page_uri);
  }
  if (shared_->ready) return load_now(view, page_uri);
  shared_->waiting_pages.emplace_back(WEBKIT_WEB_VIEW(g_object_ref(view)), std::move(page_uri));
}

bool PageGuard::load_waits(WebKitWebView* view) const {
  for (const auto& [waiting, page] : shared_->waiting_pages) {
    if (waiting == view) return true;
  }
  return false;
}

}  // namespace pelmoran::host
