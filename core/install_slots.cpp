/*
 * Holds which games have an active holder. claim inserts the slug with a fresh flag under the
 * lock. The returned Slot gives its entry back when destroyed, unless it was moved from and its
 * owner pointer was nulled. cancel only raises the flag.
 */
#include "core/install_slots.h"

namespace pelmoran::core {

InstallSlots::Slot::Slot(Slot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), slug_(std::move(other.slug_)), flag_(std::move(other.flag_)) {}

InstallSlots::Slot::~Slot() {
  if (owner_ != nullptr) owner_->release(slug_, flag_);
}

std::optional<InstallSlots::Slot> InstallSlots::claim(const std::string& slug) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  {
    // Test and insert under one hold of the lock: of two racing claims exactly one wins.
    std::lock_guard lock(mutex_);
    if (!slots_.try_emplace(slug, flag).second) return std::nullopt;
  }
  return Slot(this, slug, std::move(flag));
}

bool InstallSlots::cancel(std::string_view slug) {
  std::lock_guard lock(mutex_);
  auto found = slots_.find(slug);
  if (found == slots_.end()) return false;
  found->second->store(true, std::memory_order_seq_cst);
  return true;
}

bool InstallSlots::held(std::string_view slug) const {
  std::lock_guard lock(mutex_);
  return slots_.find(slug) != slots_.end();
}

void InstallSlots::release(const std::string& slug, const CancelFlag& flag) {
  std::lock_guard lock(mutex_);
  // The entry is erased only if it still holds this flag, so only the current holder's entry is
  // removed.
  if (auto found = slots_.find(slug); found != slots_.end() && found->second == flag) slots_.erase(found);
}

}  // namespace pelmoran::core
