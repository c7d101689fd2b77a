#pragma once
// The games that an install (or an uninstall) is working on: one holder per game at a time, each
// with the cancel flag that cancel_install raises. The map has its own lock, held only to look
// up, insert or remove an entry.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelmoran::core {

class InstallSlots {
 public:
  using CancelFlag = std::shared_ptr<std::atomic<bool>>;

  // The hold on one game's slot; gives it back when it goes. The InstallSlots must outlive it.
  class Slot {
   public:
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&&) = delete;
    Slot(const Slot&) = delete;
    ~Slot();
    const CancelFlag& cancel_flag() const { return flag_; }

   private:
    friend class InstallSlots;
    Slot(InstallSlots* owner, std::string slug, CancelFlag flag)
        : owner_(owner), slug_(std::move(slug)), flag_(std::move(flag)) {}
    InstallSlots* owner_;
    std::string slug_;
    CancelFlag flag_;
  };

  // The slot of `slug` with a fresh flag, or nothing while someone else holds it.
  std::optional<Slot> claim(const std::string& slug);
  // Raises the flag of the slot's holder (the entry stays); false when nobody holds it.
  bool cancel(std::string_view slug);
  bool held(std::string_view slug) const;

 private:
  void release(const std::string& slug, const CancelFlag& flag);

  mutable std::mutex mutex_;
  std::map<std::string, CancelFlag, std::less<>> slots_;
};

}  // namespace pelmoran::core
