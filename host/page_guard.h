#pragma once
// Keeps each view of ours on its own page: the navigation rule at every decision (system_open.h),
// WebKit's content blocker on the top frame (top_frame_rules.h), never WebKit's own error page,
// and the page loaded again whenever the main frame lost it (page_recovery.h).
#include <memory>
#include <span>
#include <string>
#include <string_view>

typedef struct _WebKitWebView WebKitWebView;

namespace pelmoran::host {

class PageGuard {
 public:
  // `own_origin`: where our pages are served; `frame_origins`: what the pages may show in frames;
  // `store_dir`: where WebKit keeps the compiled top-frame rules. The rules are compiled at once,
  // and pages load once they are in place (without them, should they fail to compile).
  PageGuard(std::string own_origin, std::span<const std::string_view> frame_origins, std::string store_dir);
  ~PageGuard();
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;

  // Holds `view` to the rule from now on.
  void guard(WebKitWebView* view);
  // Loads `page_uri` into a guarded view once the top-frame rules are in place, and again
  // whenever its main frame has lost it.
  void load(WebKitWebView* view, std::string page_uri);
  // Whether a page load of `view` waits for the rules.
  bool load_waits(WebKitWebView* view) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace pelmoran::host
