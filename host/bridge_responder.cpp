/*
 * Carries the answer to one page message from any thread to the main thread. The constructor takes
 * references to WebKit's reply and the JS context. The first of resolve, resolve_ordered, reject
 * or the destructor wraps its value in an envelope and queues it. The queued task turns the
 * envelope into a JS string, answers with it, and then releases both references.
 */
#include "host/bridge_responder.h"

#include <webkit2/webkit2.h>

#include <utility>

#include "host/json_text.h"

namespace pelmoran::host {

using nlohmann::json;
using nlohmann::ordered_json;

BridgeResponder::BridgeResponder(std::shared_ptr<MainQueue> queue, WebKitScriptMessageReply* reply, JSCContext* context,
                                 std::string command)
    : queue_(std::move(queue)),
      reply_(webkit_script_message_reply_ref(reply)),
      context_(JSC_CONTEXT(g_object_ref(context))),
      command_(std::move(command)) {}

BridgeResponder::~BridgeResponder() {
  if (!answered_.load()) send("{\"err\":" + json_text(json(command_ + " was not answered")) + "}");
}

void BridgeResponder::resolve(json value) { send("{\"ok\":" + json_text(value) + "}"); }
void BridgeResponder::resolve_ordered(ordered_json value) { send("{\"ok\":" + json_text(value) + "}"); }
void BridgeResponder::reject(json error) { send("{\"err\":" + json_text(error) + "}"); }

void BridgeResponder::send(std::string envelope) {
  // Because of the exchange, the first answer wins even across threads. Later ones, and the
  // destructor's fallback, stop here.
  if (answered_.exchange(true)) return;
  auto* reply = std::exchange(reply_, nullptr);
  auto* context = std::exchange(context_, nullptr);
  queue_->push([reply, context, envelope = std::move(envelope)] {
    JSCValue* value = jsc_value_new_string(context, envelope.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  });
}

}  // namespace pelmoran::host
