/*
 * Gives each test its own temporary root folder and points HOME and the XDG config, data and cache
 * variables into it, so code that finds its folders through the environment reads and writes only
 * there. SetUp saves six variables before changing four of them. TearDown puts every saved one
 * back, unsetting any that were absent, and then deletes the root. Tests find the expected places
 * through the path helpers and seed or read files with write_file and read_file.
 */
#pragma once
// Test helper: a fresh temporary folder and the XDG/HOME variables pointed into it, restored when
// the fixture ends.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace pelmoran::shell::testing {

class XdgTestEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "pelmoran-shell-XXXXXX").string();
    // mkdtemp rewrites the trailing XXXXXX in place, so pattern then names the folder it created;
    // the assertion ends SetUp if no folder could be made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR", "HOME", "TMPDIR"}) {
      const char* value = std::getenv(name);
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    set_env("HOME", (root_ / "home").string());
    set_env("XDG_CONFIG_HOME", config_home().string());
    set_env("XDG_DATA_HOME", data_home().string());
    set_env("XDG_CACHE_HOME", cache_home().string());
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ec;
    // The error_code overload keeps TearDown from throwing when the folder is already gone or
    // can't be fully removed.
    std::filesystem::remove_all(root_, ec);
  }

  static void set_env(const char* name, const std::string& value) { ::setenv(name, value.c_str(), 1); }
  static void unset_env(const char* name) { ::unsetenv(name); }

  std::filesystem::path config_home() const { return root_ / "config"; }
  std::filesystem::path data_home() const { return root_ / "data"; }
  std::filesystem::path cache_home() const { return root_ / "cache"; }
  std::filesystem::path settings_file() const { return config_home() / "com.pelmoran.launcher" / "settings.json"; }
  std::filesystem::path default_games() const { return data_home() / "com.pelmoran.launcher" / "games"; }

  static void write_file(const std::filesystem::path& path, const std::string& bytes) {
    // Missing parents are created, so a file such as settings_file() can be seeded before its
    // folder exists.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path root_;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace pelmoran::shell::testing
