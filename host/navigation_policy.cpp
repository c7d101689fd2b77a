// The GTK side of system_open.h: WebKit's policy decisions feed navigation_verdict.
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "host/system_open.h"

namespace pelmoran::host {
namespace {

// One per view, deleted by the signal's destroy notify; frame_origins holds views, so the strings
// behind them must outlive the handler.
struct PolicyData {
  std::string own_scheme;
  std::vector<std::string_view> frame_origins;
};

// FALSE leaves the decision to WebKit's default; TRUE says it was taken here by ignoring the
// request.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer user_data) {
  auto* data = static_cast<PolicyData*>(user_data);
  NavigationKind kind;
  NavigationFacts facts;
  WebKitURIRequest* request = nullptr;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      kind = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION ? NavigationKind::kNewWindow
                                                                   : NavigationKind::kFrameNavigation;
      auto* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      request = webkit_navigation_action_get_request(action);
      facts.user_gesture = webkit_navigation_action_is_user_gesture(action);
      const auto type = webkit_navigation_action_get_navigation_type(action);
      facts.form = type == WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED || type == WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED;
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      // Subresource and subframe responses are left to WebKit; only the main frame's main resource
      // is judged.
      if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
      kind = NavigationKind::kMainFrameResponse;
      request = webkit_response_policy_decision_get_request(response);
      break;
    }
    default: return FALSE;
  }
  // A missing request or URI becomes an empty target, which navigation_verdict still judges.
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  std::string target = uri ? uri : "";
  switch (navigation_verdict(kind, target, data->own_scheme, data->frame_origins, facts)) {
    case NavigationVerdict::kAllow: return FALSE;  // WebKit's default decision
    case NavigationVerdict::kOpenInSystem:
      // The navigation is ignored first so the view stays on its page; the result of the system
      // open is discarded.
      webkit_policy_decision_ignore(decision);
      (void)open_in_system(target);
      return TRUE;
    case NavigationVerdict::kRefuse: webkit_policy_decision_ignore(decision); return TRUE;
  }
  // Reached only if navigation_verdict returns a value outside its three cases.
  return FALSE;
}

}  // namespace

void attach_navigation_policy(WebKitWebView* view, std::string_view own_scheme,
                              std::span<const std::string_view> frame_origins) {
  auto* data = new PolicyData{std::string(own_scheme), {frame_origins.begin(), frame_origins.end()}};
  g_signal_connect_data(
      view, "decide-policy", G_CALLBACK(on_decide_policy), data,
      [](gpointer d, GClosure*) { delete static_cast<PolicyData*>(d); }, GConnectFlags(0));
}

}  // namespace pelmoran::host
