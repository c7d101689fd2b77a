#pragma once
// The deep-link facility: which schemes are ours, the link the program was started with, and
// the "deep-link://new-url" notification raised when a second start carries exactly one link.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelmoran::host {

// The URL as the parser writes it back (scheme in lower case), or nullopt when it is not an
// absolute URL.
std::optional<std::string> normalize_url(std::string_view url);

class DeepLinks {
 public:
  using Listener = std::function<void(const std::string& payload)>;  // a JSON array of URL texts

  explicit DeepLinks(std::vector<std::string> schemes);

  const std::vector<std::string>& schemes() const { return schemes_; }

  // A command line of exactly the program path and one URL of one of our schemes: that URL, as
  // the parser writes it.
  std::optional<std::string> link_of(const std::vector<std::string>& args) const;

  // First start: keep the link of our own command line as the current link. Nobody listens yet.
  void init(const std::vector<std::string>& args);

  // Second start: when its command line is one link of ours, make it current and tell the
  // listeners. Returns whether it did.
  bool on_second_start(const std::vector<std::string>& args);

  const std::optional<std::string>& current() const { return current_; }
  void listen(Listener listener) { listeners_.push_back(std::move(listener)); }

 private:
  std::vector<std::string> schemes_;
  std::optional<std::string> current_;
  std::vector<Listener> listeners_;
};

}  // namespace pelmoran::host
