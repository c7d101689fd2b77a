#pragma once
// The error of the game and install commands, sent to the page as an object tagged by "kind",
// and the display text of an operating-system I/O error.
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelmoran {

struct AppError {
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };
  struct NoSpace {
    std::uint64_t needed = 0;     // bytes
    std::uint64_t available = 0;  // bytes
    bool operator==(const NoSpace&) const = default;
  };
  struct LinkExpired {
    bool operator==(const LinkExpired&) const = default;
  };
  struct Signature {
    std::string message;
    bool operator==(const Signature&) const = default;
  };
  struct FilesChanged {
    std::vector<std::string> files;  // game-relative paths
    bool operator==(const FilesChanged&) const = default;
  };
  struct AlreadyRunning {
    bool operator==(const AlreadyRunning&) const = default;
  };
  struct NotInstalled {
    bool operator==(const NotInstalled&) const = default;
  };
  struct Other {
    std::string message;
    bool operator==(const Other&) const = default;
  };

  using Variant = std::variant<Cancelled, NoSpace, LinkExpired, Signature, FilesChanged,
                               AlreadyRunning, NotInstalled, Other>;
  Variant value;

  static AppError cancelled() { return {Cancelled{}}; }
  static AppError no_space(std::uint64_t needed, std::uint64_t available) {
    return {NoSpace{needed, available}};
  }
  static AppError link_expired() { return {LinkExpired{}}; }
  static AppError signature(std::string message) { return {Signature{std::move(message)}}; }
  static AppError files_changed(std::vector<std::string> files) {
    return {FilesChanged{std::move(files)}};
  }
  static AppError already_running() { return {AlreadyRunning{}}; }
  static AppError not_installed() { return {NotInstalled{}}; }
  static AppError other(std::string message) { return {Other{std::move(message)}}; }

  // The wire name: "cancelled", "no_space", ...
  std::string_view kind() const;

  bool operator==(const AppError&) const = default;
};

// The rejection value: members in ascending byte order of their names (nlohmann::json keeps a
// sorted map), integers exact over the whole unsigned 64-bit range.
nlohmann::json app_error_to_value(AppError error);

// "{system message} (os error {code})" for an error that carries an OS code (system or generic
// category), else the error's own message.
std::string io_error_text(const std::error_code& error);
std::string io_error_text(int os_error);

// `other` with the display text of the I/O error.
AppError io_error_to_app_error(const std::error_code& error);
AppError io_error_to_app_error(int os_error);

}  // namespace pelmoran
