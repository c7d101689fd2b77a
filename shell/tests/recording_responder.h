#pragma once
// Test helper: a responder that keeps every answer it gets, from any thread. A command must give
// exactly one.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/command.h"

namespace pelmoran::shell::testing {

class RecordingResponder : public Responder {
 public:
  void resolve(nlohmann::json value) override { record(true, nlohmann::ordered_json(value)); }
  void resolve_ordered(nlohmann::ordered_json value) override { record(true, std::move(value)); }
  void reject(nlohmann::json error) override { record(false, nlohmann::ordered_json(error)); }

  // Waits (bounded, against a hang) for the first answer.
  bool wait_answer() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !answers_.empty(); });
  }
  // The first answer, once there is one: resolved or not, and the value.
  std::pair<bool, nlohmann::ordered_json> first() {
    wait_answer();
    std::lock_guard lock(mutex_);
    return answers_.empty() ? std::make_pair(false, nlohmann::ordered_json("no answer")) : answers_.front();
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return answers_.size();
  }
  bool ok() { return first().first; }
  nlohmann::ordered_json value() { return first().second; }

 private:
  void record(bool ok, nlohmann::ordered_json value) {
    {
      std::lock_guard lock(mutex_);
      answers_.emplace_back(ok, std::move(value));
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<bool, nlohmann::ordered_json>> answers_;
};

}  // namespace pelmoran::shell::testing
