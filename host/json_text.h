#pragma once
// Compact JSON text for the pages. Text that is not UTF-8 is replaced rather than thrown on: a
// file name or event from outside must not abort an answer.
#include <string>

namespace pelmoran::host {

template <class Json>
std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace pelmoran::host
