/*
 * Turns an AppError into the object the page receives, with "kind" from kind() and only the
 * members of that alternative, and turns an operating-system error code into display text.
 * os_message reads the system text through strerror_r, whichever return form the platform has, and
 * trims its trailing white space. io_error_text adds the code in parentheses, and
 * io_error_to_app_error wraps that text as the `other` alternative.
 */
#include "base/app_error.h"

#include <cstring>

namespace pelmoran {
namespace {

// strerror_r comes in a GNU (returns char*) and an XSI (returns int) flavour; take either.
[[maybe_unused]] const char* strerror_result(const char* result, const char*) { return result; }
// The XSI form fills the buffer and returns 0, so any other result gives nullptr and the caller
// falls back to its own text.
[[maybe_unused]] const char* strerror_result(int result, const char* buffer) {
  return result == 0 ? buffer : nullptr;
}

std::string os_message(int code) {
  char buffer[256] = {};
  const char* text = strerror_result(strerror_r(code, buffer, sizeof buffer), buffer);
  // Also covers an XSI failure or an empty text: code 9999 then reads "Unknown error 9999".
  if (text == nullptr || text[0] == '\0') return "Unknown error " + std::to_string(code);
  std::string message(text);
  // Trailing spaces, tabs and line breaks are removed so that io_error_text can append its suffix
  // right after the text.
  while (!message.empty() && (message.back() == ' ' || message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '\t')) {
    message.pop_back();
  }
  return message;
}

}  // namespace

std::string_view AppError::kind() const {
  static constexpr std::string_view kNames[] = {"cancelled", "no_space",        "link_expired",
                                                "signature", "files_changed",   "already_running",
                                                "not_installed", "other"};
  // The names follow the order of the Variant's alternatives, so a new alternative needs its name
  // at the same position here.
  return kNames[value.index()];
}

nlohmann::json app_error_to_value(AppError error) {
  nlohmann::json out = nlohmann::json::object();
  out["kind"] = std::string(error.kind());
  // `error` is taken by value, so strings and file lists are moved out of it; Cancelled,
  // LinkExpired, AlreadyRunning and NotInstalled add nothing beyond "kind".
  std::visit(
      [&out](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, AppError::NoSpace>) {
          out["needed"] = v.needed;
          out["available"] = v.available;
        } else if constexpr (std::is_same_v<T, AppError::Signature> || std::is_same_v<T, AppError::Other>) {
          out["message"] = std::move(v.message);
        } else if constexpr (std::is_same_v<T, AppError::FilesChanged>) {
          out["files"] = nlohmann::json::array();
          for (auto& file : v.files) out["files"].push_back(std::move(file));
        }
      },
      error.value);
  return out;
}

std::string io_error_text(int os_error) {
  // For example, code 13 gives "Permission denied (os error 13)" where the system's text reads so.
  return os_message(os_error) + " (os error " + std::to_string(os_error) + ")";
}

std::string io_error_text(const std::error_code& error) {
  // Only these two categories hold errno values; any other category's value means something else,
  // so its own message is used.
  if (error.category() == std::system_category() || error.category() == std::generic_category()) {
    return io_error_text(error.value());
  }
  return error.message();
}

AppError io_error_to_app_error(const std::error_code& error) { return AppError::other(io_error_text(error)); }

AppError io_error_to_app_error(int os_error) { return AppError::other(io_error_text(os_error)); }

}  // namespace pelmoran
