#pragma once
// The credential store on this desktop: the Secret Service (libsecret, default collection). An
// entry is one item with the attributes service and username (the key), so
// `secret-tool lookup service com.pelmoran.launcher username KEY` finds it.
#include "ports/secret_store.h"

namespace pelmoran::host {

class SecretService final : public ports::SecretStore {
 public:
  Result<std::optional<std::string>> lookup(const ports::SecretEntry& entry) override;
  Result<void> store(const ports::SecretEntry& entry, std::string_view value) override;
  Result<void> remove(const ports::SecretEntry& entry) override;
};

}  // namespace pelmoran::host
