#pragma once
// The desktop's credential store, for the page's small secrets. Each entry is found by its
// service and key; the texts of failures are those the page receives.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace pelmoran::ports {

struct SecretEntry {
  std::string service;
  std::string key;
  std::string label;  // how the store's own tools show the entry
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The stored text, or nullopt when there is no entry.
  virtual Result<std::optional<std::string>> lookup(const SecretEntry& entry) = 0;
  // Stores `value`, replacing an earlier one.
  virtual Result<void> store(const SecretEntry& entry, std::string_view value) = 0;
  // Removes the entry; none is no error.
  virtual Result<void> remove(const SecretEntry& entry) = 0;
};

}  // namespace pelmoran::ports
