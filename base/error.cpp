/*
 * Implements Error: each factory starts from a Kind and fills only the payload that kind carries,
 * and `io` builds an Other whose text is the system message plus the code, keeping the errno.
 * kind_name maps the Kind to its wire name; operator<< and app_error_to_value read the kind and
 * the accessors. app_error_to_value writes "kind" and then only the members of that kind. The OS
 * text comes from strerror_r, trimmed of trailing white space, and one category test decides both
 * when an error code carries an errno and when it gives its own message.
 */
#include "base/error.h"

#include <cstring>
#include <ostream>

namespace pelmoran {
namespace {

// strerror_r comes in a GNU (returns char*) and an XSI (returns int) flavour; take either.
[[maybe_unused]] const char* strerror_result(const char* result, const char*) { return result; }
// XSI form: 0 means the buffer holds the text; anything else yields nullptr so os_message uses its
// fallback.
[[maybe_unused]] const char* strerror_result(int result, const char* buffer) { return result == 0 ? buffer : nullptr; }

std::string os_message(int code) {
  char buffer[256] = {};
  const char* text = strerror_result(strerror_r(code, buffer, sizeof buffer), buffer);
  // For example, code 9999 with no system text gives "Unknown error 9999".
  if (text == nullptr || text[0] == '\0') return "Unknown error " + std::to_string(code);
  std::string message(text);
  // Trailing white space is dropped so the " (os error N)" suffix follows the text directly.
  while (!message.empty() &&
         (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' || message.back() == '\t')) {
    message.pop_back();
  }
  return message;
}

// Both io(error_code) and io_error_text use this test, so an Error's text and io_error_text agree
// for the same code.
bool is_os_category(const std::error_code& error) {
  return error.category() == std::system_category() || error.category() == std::generic_category();
}

}  // namespace

Error Error::no_space(std::uint64_t needed, std::uint64_t available) {
  Error e(Kind::NoSpace);
  e.needed_ = needed;
  e.available_ = available;
  return e;
}

Error Error::signature(std::string message) {
  Error e(Kind::Signature);
  e.message_ = std::move(message);
  return e;
}

Error Error::files_changed(std::vector<std::string> files) {
  Error e(Kind::FilesChanged);
  e.files_ = std::move(files);
  return e;
}

Error Error::io(int os_error) {
  // The message constructor leaves kind_ as Other; this is the one place that sets os_error_, so
  // os_error() is nonzero only for errors built through io.
  Error e(io_error_text(os_error));
  e.os_error_ = os_error;
  return e;
}

Error Error::io(const std::error_code& error) {
  if (is_os_category(error)) return io(error.value());
  // A non-OS category keeps os_error_ at 0 and uses the category's own message.
  return Error(error.message());
}

std::string_view Error::kind_name() const {
  static constexpr std::string_view kNames[] = {"cancelled",     "no_space",        "link_expired",  "signature",
                                                "files_changed", "already_running", "not_installed", "other"};
  // The enumerator's value is the index, so this array must list names in the order of Kind's
  // enumerators.
  return kNames[static_cast<std::size_t>(kind_)];
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
  // Kinds without text print an empty message, for example "no_space: ".
  return out << error.kind_name() << ": " << error.text();
}

nlohmann::json app_error_to_value(const Error& error) {
  nlohmann::json out = nlohmann::json::object();
  out["kind"] = std::string(error.kind_name());
  // Cancelled, LinkExpired, AlreadyRunning and NotInstalled fall to the default and give an object
  // with "kind" only.
  switch (error.kind()) {
    case Error::Kind::NoSpace:
      out["needed"] = error.needed();
      out["available"] = error.available();
      break;
    case Error::Kind::Signature:
    // Both kinds keep their text in message_, which text() returns.
    case Error::Kind::Other: out["message"] = error.text(); break;
    case Error::Kind::FilesChanged:
      out["files"] = nlohmann::json::array();
      for (const auto& file : error.files()) out["files"].push_back(file);
      break;
    default: break;
  }
  return out;
}

std::string io_error_text(int os_error) {
  return os_message(os_error) + " (os error " + std::to_string(os_error) + ")";
}

std::string io_error_text(const std::error_code& error) {
  if (is_os_category(error)) return io_error_text(error.value());
  return error.message();
}

}  // namespace pelmoran
