/*
 * Runs the Discord presence client on a detached thread that is fed through a mutex-guarded queue.
 * start_discord_thread shares one Channel between that thread and a ChannelSender. Each send
 * appends to the queue and wakes the thread, which handles commands in order. Destroying the
 * sender marks the senders gone, so pop returns nullopt once the queue drains and the thread ends.
 * On exit the thread marks the receiver gone, and later sends fail.
 */
#include "discord/presence.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "discord/ipc_client.h"

namespace pelmoran::discord {
namespace {

// Unbounded, many senders, one receiver.
class Channel {
 public:
  bool push(PresenceCommand command) {
    {
      std::lock_guard lock(mutex_);
      // Once the thread has exited, push refuses the command, so the caller learns it went
      // nowhere.
      if (receiver_gone_) return false;
      queue_.push_back(std::move(command));
    }
    ready_.notify_one();
    return true;
  }

  // Next command in send order; nullopt once every sender is gone and the queue is drained.
  std::optional<PresenceCommand> pop() {
    std::unique_lock lock(mutex_);
    // Commands queued before close_senders are still handed out; nullopt comes only when the queue
    // is also empty.
    ready_.wait(lock, [&] { return !queue_.empty() || senders_gone_; });
    if (queue_.empty()) return std::nullopt;
    PresenceCommand command = std::move(queue_.front());
    queue_.pop_front();
    return command;
  }

  void close_senders() {
    {
      std::lock_guard lock(mutex_);
      senders_gone_ = true;
    }
    ready_.notify_one();
  }

  void close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_gone_ = true;
    // Commands still queued are discarded, since nothing will pop them.
    queue_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<PresenceCommand> queue_;
  bool senders_gone_ = false;
  bool receiver_gone_ = false;
};

class ChannelSender final : public PresenceSender {
 public:
  explicit ChannelSender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}
  // Destroying the sender is what ends the thread: it marks the senders gone and wakes a waiting
  // pop.
  ~ChannelSender() override { channel_->close_senders(); }
  bool send(PresenceCommand cmd) override { return channel_->push(std::move(cmd)); }

 private:
  std::shared_ptr<Channel> channel_;
};

void discord_presence_thread(const std::shared_ptr<Channel>& channel, PresenceOptions options) {
  try {
    PresenceClient client(std::move(options));
    while (std::optional<PresenceCommand> command = channel->pop()) {
      try {
        client.handle(*command);
      } catch (...) {
        // Presence failures are never reported; the command is lost, the thread goes on.
      }
    }
  } catch (...) {
  }
  // This is reached even when building the client throws, so later pushes fail instead of piling
  // up.
  channel->close_receiver();
}

const char* non_empty_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

PresenceCommand PresenceCommand::set(std::string details, std::string state, bool restart_timer) {
  return PresenceCommand{Kind::Set, std::move(details), std::move(state), restart_timer};
}

PresenceCommand PresenceCommand::clear() { return PresenceCommand{Kind::Clear, {}, {}, false}; }

std::filesystem::path default_socket_dir() {
  if (const char* dir = non_empty_env("XDG_RUNTIME_DIR")) return dir;
  if (const char* dir = non_empty_env("TMPDIR")) return dir;
  return "/tmp";
}

std::int64_t system_now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::shared_ptr<PresenceSender> start_discord_thread(PresenceOptions options) {
  auto channel = std::make_shared<Channel>();
  // The lambda holds its own shared_ptr to the channel, so the channel lives until both the thread
  // and the sender are done with it.
  std::thread([channel, options = std::move(options)]() mutable {
    discord_presence_thread(channel, std::move(options));
  }).detach();
  return std::make_shared<ChannelSender>(std::move(channel));
}

}  // namespace pelmoran::discord
