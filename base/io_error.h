#pragma once
// A failed file-system or I/O operation, as the player sees it: the system's message for the
// error code followed by " (os error N)", or a fixed message for errors that have no code.
#include <string>
#include <system_error>

namespace pelmoran {

struct IoError {
  int code = 0;         // errno value; 0 when the error has only a message
  std::string message;  // used when code is 0

  static IoError from_errno(int code) { return IoError{code, {}}; }
  static IoError from_error_code(const std::error_code& ec);
  static IoError with_message(std::string message) { return IoError{0, std::move(message)}; }

  // "Permission denied (os error 13)", or the message.
  std::string text() const;

  friend bool operator==(const IoError&, const IoError&) = default;
};

}  // namespace pelmoran
