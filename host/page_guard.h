#pragma once
// Keeps each view of ours on its own page, as own_page.h reads it: the navigation rule at every
// decision (system_open.h), WebKit's content blocker on the top frame (top_frame_rules.h), never
// WebKit's own error page, and the page loaded again whenever the main frame lost it
// (page_recovery.h).
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;

namespace pelmoran::host {

class PageGuard {
 public:
  // `pages`: the addresses of every page a view of ours may show (own_page.h); `frame_origins`:
  // what the pages may show in frames; `store_dir`: where WebKit keeps the compiled top-frame
  // rules. The rules are compiled at once, and pages load once they are in place (without them,
  // should they fail to compile).
  PageGuard(std::vector<std::string> pages, std::span<const std::string_view> frame_origins, std::string store_dir);
  ~PageGuard();
  PageGuard(const PageGuard&) = delete;
  PageGuard& operator=(const PageGuard&) = delete;

  // Holds `view` to the rule from now on.
  void guard(WebKitWebView* view);
  // Loads `page_uri` (one of the pages) into a guarded view once the top-frame rules are in place,
  // and again whenever its main frame shows anything else; from now on it is the view's one page.
  void load(WebKitWebView* view, std::string page_uri);
  // Whether a page load of `view` waits for the rules.
  bool load_waits(WebKitWebView* view) const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace pelmoran::host
