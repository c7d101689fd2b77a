#pragma once
// The one answer to one page message: an envelope text {"ok":…} or {"err":…} handed to WebKit on
// the main thread. A second answer is dropped; a responder dropped without an answer still answers
// with "{command} was not answered".
#include <atomic>
#include <memory>
#include <string>

#include "host/main_queue.h"
#include "shell/command.h"

typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace pelmoran::host {

class BridgeResponder : public shell::Responder {
 public:
  BridgeResponder(std::shared_ptr<MainQueue> queue, WebKitScriptMessageReply* reply, JSCContext* context,
                  std::string command);
  ~BridgeResponder() override;

  void resolve(nlohmann::json value) override;
  void resolve_ordered(nlohmann::ordered_json value) override;
  void reject(nlohmann::json error) override;

 private:
  void send(std::string envelope);

  std::shared_ptr<MainQueue> queue_;
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::string command_;
  std::atomic<bool> answered_{false};
};

}  // namespace pelmoran::host
