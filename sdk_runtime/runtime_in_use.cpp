#include "sdk_runtime/runtime_in_use.h"

#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace pelmoran::sdk_runtime {
namespace {

struct InUse {
  std::mutex mutex;
  std::map<std::string, int> holders;  // normal form of the folder's path -> how many hold it
};

InUse& in_use() {
  static InUse* registry = new InUse;  // outlives any watcher thread still ending at exit
  return *registry;
}

// A game taken over from an earlier run names its folder as it was given to it: absolute.
std::string key_of(const std::filesystem::path& dir) {
  std::error_code ec;
  const auto absolute = std::filesystem::absolute(dir, ec);
  return (ec ? dir : absolute).lexically_normal().string();
}

}  // namespace

RuntimeHold hold_runtime_version(const std::filesystem::path& version_dir) {
  auto key = std::make_shared<const std::string>(key_of(version_dir));
  {
    std::lock_guard lock(in_use().mutex);
    ++in_use().holders[*key];
  }
  return RuntimeHold(key.get(), [key](const void*) {
    std::lock_guard lock(in_use().mutex);
    auto found = in_use().holders.find(*key);
    if (found != in_use().holders.end() && --found->second <= 0) in_use().holders.erase(found);
  });
}

bool runtime_version_in_use(const std::filesystem::path& version_dir) {
  std::lock_guard lock(in_use().mutex);
  return in_use().holders.contains(key_of(version_dir));
}

}  // namespace pelmoran::sdk_runtime
