#pragma once
// What a page posts to the bridge: a JSON object {"t": token, "c": command} with either "a" (the
// arguments) or "b" (raw bytes, base64). Reading it checks the form only; whether the token is
// the page's own is the bridge's decision.
#include <optional>
#include <string>
#include <string_view>

#include "shell/command_args.h"

namespace pelmoran::host {

struct PageMessage {
  std::string token;
  std::string command;
  shell::CommandArgs::Payload payload;  // {} when the message carries neither "a" nor "b"
};

// nullopt for anything that is not such an object: the bridge refuses it without an answer text.
std::optional<PageMessage> read_page_message(std::string_view text);

}  // namespace pelmoran::host
