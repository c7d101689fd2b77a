#pragma once
// The one error type of the program: a code that says what kind of failure it is (the kinds the
// page tells apart) and, for a failed system call, its errno; and the message that describes it.
// AppError, the object tagged by "kind" that the game and install commands reject with, is its
// form on the bridge (app_error_to_value); commands that reject with plain text send the message.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmoran {

class Error {
 public:
  enum class Kind : std::uint8_t {
    Cancelled,     // the player cancelled the install
    NoSpace,       // needed() and available() bytes
    LinkExpired,   // the manifest's download links have expired
    Signature,     // the message says why the check failed
    FilesChanged,  // files() differ on disk
    AlreadyRunning,
    NotInstalled,
    Other,  // any other failure, described by the message
  };

  Error() = default;
  // Any other failure, described by `message`.
  explicit Error(std::string message) : message_(std::move(message)) {}

  static Error cancelled() { return Error(Kind::Cancelled); }
  static Error no_space(std::uint64_t needed, std::uint64_t available);
  static Error link_expired() { return Error(Kind::LinkExpired); }
  static Error signature(std::string message);
  static Error files_changed(std::vector<std::string> files);
  static Error already_running() { return Error(Kind::AlreadyRunning); }
  static Error not_installed() { return Error(Kind::NotInstalled); }
  static Error other(std::string message) { return Error(std::move(message)); }
  // A failed system call: other, with "{system message} (os error {code})".
  static Error io(int os_error);
  // The same for an error code of the system or generic category; any other category gives its
  // own message.
  static Error io(const std::error_code& error);

  Kind kind() const { return kind_; }
  // The wire name: "cancelled", "no_space", ...
  std::string_view kind_name() const;
  // The errno of a failed system call; 0 for every other error.
  int os_error() const { return os_error_; }
  // What happened, for whoever reads it (empty for the kinds that carry no text).
  const std::string& text() const { return message_; }
  std::uint64_t needed() const { return needed_; }
  std::uint64_t available() const { return available_; }
  const std::vector<std::string>& files() const { return files_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  explicit Error(Kind kind) : kind_(kind) {}

  Kind kind_ = Kind::Other;
  int os_error_ = 0;
  std::string message_;
  std::uint64_t needed_ = 0;
  std::uint64_t available_ = 0;
  std::vector<std::string> files_;
};

// "{kind}: {message}", for diagnostics.
std::ostream& operator<<(std::ostream& out, const Error& error);

// AppError: members in ascending byte order of their names (nlohmann::json keeps a sorted map),
// integers exact over the whole unsigned 64-bit range.
nlohmann::json app_error_to_value(const Error& error);

// "{system message} (os error {code})" for an error that carries an OS code (system or generic
// category), else the error's own message.
std::string io_error_text(const std::error_code& error);
std::string io_error_text(int os_error);

}  // namespace pelmoran
