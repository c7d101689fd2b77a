#pragma once
// One call of a native command from a page, and its one-shot answer.
#include <memory>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace pelmoran::shell {

// The channel back to the calling page. Exactly one of resolve/reject is honoured; later
// answers are dropped. May be used from any thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(nlohmann::json value) = 0;
  // A record result whose members keep their declaration order (AppInfo, InstalledGame, ...).
  virtual void resolve_ordered(nlohmann::ordered_json value) { resolve(nlohmann::json(value)); }
  // The rejection value reaches the page unchanged: a JSON string or an AppError object.
  virtual void reject(nlohmann::json error) = 0;
};

struct RawBytes {
  std::string bytes;
};

struct Invocation {
  std::string command;
  std::variant<nlohmann::json, RawBytes> payload;
  std::string window;  // label of the calling window: "main" or "notify"
  std::shared_ptr<Responder> responder;
};

}  // namespace pelmoran::shell
