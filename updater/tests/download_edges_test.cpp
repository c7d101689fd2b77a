// The download's edges against a TLS server on loopback: a trickling server, a package far larger
// than the memory the updater may take, what an interrupted run leaves behind, a program folder the
// player cannot write, and a package signed with the development secret.
#include "updater/updater.h"

#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

#include "core/tests/fixture_support.h"
#include "ports/tests/acting_as.h"
#include "updater/tests/update_server_support.h"

// GCC tells the address sanitizer by a macro, Clang by a feature.
#if defined(__SANITIZE_ADDRESS__)
#define PELMORAN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELMORAN_ADDRESS_SANITIZER 1
#endif
#endif

namespace pelmoran::updater {
namespace {

using nlohmann::json;
using testing::fs::path;
namespace fs = std::filesystem;

const std::string kPackage = "#!/bin/sh\necho new launcher\n" + std::string(100'000, '\x35');

std::vector<path> files_in(const path& folder) {
  std::vector<path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// The process's peak resident memory (VmHWM) in bytes, after clear_peak_memory().
std::uint64_t peak_memory() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
bool clear_peak_memory() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  return static_cast<bool>(clear.flush());
}

class DownloadEdges : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { signer_ = new testing::MinisignTool(); }
  static void TearDownTestSuite() { delete signer_; }

  void SetUp() override {
    program_ = testing::write_old_program(data_.path(), 0755);
    server_.get("/v1/launcher/update/linux-x86_64/0.3.2", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      if (answer_.empty()) {
        res.status = 204;
      } else {
        res.set_content(answer_, "application/json");
      }
    });
    server_.get("/packages/launcher", [this](const httplib::Request&, httplib::Response& res) {
      ++package_requests_;
      res.set_content(kPackage, "application/octet-stream");
    });
    // 1 KiB every 20 ms for as long as the client reads.
    server_.get("/packages/trickle", [this](const httplib::Request&, httplib::Response& res) {
      ++package_requests_;
      res.set_chunked_content_provider("application/octet-stream", [](size_t, httplib::DataSink& sink) {
        const std::string piece(1024, '\x35');
        if (!sink.write(piece.data(), piece.size())) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
      });
    });
    // The large package, read from its file piece by piece.
    server_.get("/packages/large", [this](const httplib::Request&, httplib::Response& res) {
      ++package_requests_;
      const auto size = fs::file_size(large_);
      res.set_content_provider(size, "application/octet-stream",
                               [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                 std::ifstream in(large_, std::ios::binary);
                                 in.seekg(static_cast<std::streamoff>(offset));
                                 std::string piece(std::min<size_t>(length, 256 * 1024), '\0');
                                 in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
                                 return sink.write(piece.data(), static_cast<size_t>(in.gcount()));
                               });
    });
    server_.start();
  }

  UpdaterOptions options() { return testing::updater_options(server_, *signer_, data_.path(), program_); }

  void offer(const std::string& url_path, const std::string& signature) {
    std::lock_guard lock(mutex_);
    answer_ = json{{"version", "0.4.0"}, {"url", server_.origin() + url_path}, {"signature", signature}}.dump();
  }

  // Check, then download what was offered.
  Result<void, UpdateFailure> check_and_download(Updater& updater) {
    auto offered = updater.check();
    if (!offered) return err(std::move(offered).error());
    if (!offered.value()) return err(UpdateFailure{UpdateFailure::Kind::Internal, "nothing offered"});
    return updater.download(offered.value()->rid, [](const DownloadEvent&) {});
  }

  static testing::MinisignTool* signer_;
  testing::TempDir data_;
  testing::HttpsServer server_;
  path program_;
  path large_;
  std::mutex mutex_;
  std::string answer_;
  std::atomic<int> package_requests_{0};
};
testing::MinisignTool* DownloadEdges::signer_ = nullptr;

// A server that keeps sending a little ends in a failure once the download falls below its pace,
// and leaves nothing behind: the next check and download run as if nothing had happened.
TEST_F(DownloadEdges, TrickleEndsAtThePaceAndTheNextCheckProceeds) {
  auto o = options();
  o.pace = DownloadPace{.min_bytes_per_second = 1024 * 1024, .window = std::chrono::milliseconds(300)};
  Updater updater(o);
  offer("/packages/trickle", signer_->sign_release(kPackage, "0.4.0"));
  core::testing::run_with_deadline(std::chrono::seconds(60), [&] {
    auto done = check_and_download(updater);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().kind, UpdateFailure::Kind::Download);
    EXPECT_TRUE(done.error().detail.starts_with("the update download is too slow: ")) << done.error().detail;
  });
  EXPECT_EQ(files_in(o.package_dir), std::vector<path>{});

  offer("/packages/launcher", signer_->sign_release(kPackage, "0.4.0"));
  auto done = check_and_download(updater);
  ASSERT_TRUE(done) << done.error().detail;
  EXPECT_EQ(files_in(o.package_dir), std::vector<path>{"update.package"});
  EXPECT_EQ(testing::read_file(updater.package_file()), kPackage);
}

// The package goes to its file and through its signature check as it arrives, and install copies
// it in pieces while checking it again: a 400 MiB package passes through far less memory.
TEST_F(DownloadEdges, LargePackageDownloadsAndInstallsInBoundedMemory) {
  constexpr std::uint64_t kSize = 400ull * 1024 * 1024;
  constexpr std::uint64_t kMemoryBound = 64ull * 1024 * 1024;
  large_ = data_.path() / "large-package";
  {
    std::ofstream out(large_, std::ios::binary);
    std::string piece(1024 * 1024, '\0');
    for (std::uint64_t i = 0; i < kSize / piece.size(); ++i) {
      for (std::size_t j = 0; j < piece.size(); j += 4096) piece[j] = static_cast<char>(i + j / 4096);
      out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    }
  }
  if (!clear_peak_memory()) GTEST_SKIP() << "this kernel cannot reset the peak memory figure";
  {
    const char* form = "prehashed signature";
    testing::write_file(program_, "#!/bin/sh\necho old launcher\n");
    offer("/packages/large", signer_->sign_release_file(large_, "0.4.0"));
    Updater updater(options());
    auto offered = updater.check();
    ASSERT_TRUE(offered && offered.value()) << form;
    std::uint64_t download_peak = 0;
    std::uint64_t install_peak = 0;
    core::testing::run_with_deadline(std::chrono::seconds(600), [&] {
      clear_peak_memory();
      auto done = updater.download(offered.value()->rid, [](const DownloadEvent&) {});
      ASSERT_TRUE(done) << form << ": " << done.error().detail;
      download_peak = peak_memory();
      clear_peak_memory();
      auto installed = updater.install(offered.value()->rid);
      ASSERT_TRUE(installed) << form << ": " << installed.error().detail;
      install_peak = peak_memory();
    });
    std::cout << form << ", 400 MiB: peak memory " << download_peak / (1024 * 1024) << " MiB while downloading, "
              << install_peak / (1024 * 1024) << " MiB while installing\n";
    RecordProperty("prehashed_peak_bytes", std::to_string(std::max(download_peak, install_peak)));
#ifndef PELMORAN_ADDRESS_SANITIZER
    EXPECT_LT(download_peak, kMemoryBound) << form;
    EXPECT_LT(install_peak, kMemoryBound) << form;
#else
    // The address sanitizer keeps freed blocks in quarantine (256 MiB), so the peak says nothing here.
    (void)kMemoryBound;
#endif
    EXPECT_EQ(fs::file_size(program_), kSize) << form;
    EXPECT_EQ(files_in(program_.parent_path()), std::vector<path>{"pelmoran-launcher"}) << form;
    EXPECT_EQ(files_in(options().package_dir), std::vector<path>{}) << form;
  }
}

// A download or replace stopped in the middle leaves its temporary file; the next check removes
// those and nothing else.
TEST_F(DownloadEdges, CheckRemovesWhatInterruptedRunsLeft) {
  const auto o = options();
  const path updates = o.package_dir;
  const path bin = program_.parent_path();
  fs::create_directories(updates);
  for (const auto& file : {updates / ".update.package.k3j5h2l4m6n8.tmp", updates / ".update.package.x.tmp",
                           bin / ".pelmoran-launcher.a1b2c3d4e5f6.tmp", updates / "notes.txt",
                           bin / ".other-program.a1b2c3d4e5f6.tmp", bin / "pelmoran-launcher.tmp"}) {
    testing::write_file(file, "left");
  }
  fs::create_directory(updates / ".update.package.folder.tmp");
  fs::create_symlink(program_, bin / ".pelmoran-launcher.link.tmp");

  Updater updater(o);
  ASSERT_TRUE(updater.check());  // nothing offered
  EXPECT_EQ(files_in(updates), (std::vector<path>{".update.package.folder.tmp", "notes.txt"}));
  EXPECT_EQ(files_in(bin),
            (std::vector<path>{".other-program.a1b2c3d4e5f6.tmp", "pelmoran-launcher", "pelmoran-launcher.tmp"}));
  EXPECT_EQ(testing::read_file(program_), "#!/bin/sh\necho old launcher\n");  // the link's target stays
}

// A verified package waits for install only within the run that downloaded it: one left by an
// earlier run (the launcher was closed before the install) is removed at the next check, whatever
// the endpoint says, and this run's own is removed once the endpoint offers nothing newer.
TEST_F(DownloadEdges, CheckRemovesAPackageThatWillNotBeInstalled) {
  struct Case {
    const char* name;
    bool this_run;       // downloaded by the updater that checks, else left by an earlier run
    std::string answer;  // empty: nothing newer
    bool endpoint_down;
    bool kept;
  };
  const std::string newer = json{{"version", "0.4.0"},
                                 {"url", server_.origin() + "/packages/launcher"},
                                 {"signature", signer_->sign_release(kPackage, "0.4.0")}}
                                .dump();
  const Case cases[] = {
      {"an earlier run's, nothing newer", false, "", false, false},
      {"an earlier run's, an update offered", false, newer, false, false},
      {"an earlier run's, the endpoint down", false, "", true, false},
      {"this run's, nothing newer any more", true, "", false, false},
      {"this run's, still offered", true, newer, false, true},
  };
  for (const auto& c : cases) {
    auto o = options();
    if (c.endpoint_down) o.endpoints = [] { return std::vector<std::string>{"https://127.0.0.1:1/update"}; };
    Updater updater(o);
    std::optional<std::uint64_t> downloaded;
    {
      std::lock_guard lock(mutex_);
      answer_ = newer;
    }
    if (c.this_run) {
      auto offered = updater.check();
      ASSERT_TRUE(offered && offered.value()) << c.name;
      ASSERT_TRUE(updater.download(offered.value()->rid, [](const DownloadEvent&) {})) << c.name;
      downloaded = offered.value()->rid;
    } else {
      fs::create_directories(o.package_dir);
      testing::write_file(updater.package_file(), kPackage);
    }
    {
      std::lock_guard lock(mutex_);
      answer_ = c.answer;
    }
    auto checked = updater.check();
    EXPECT_EQ(static_cast<bool>(checked), !c.endpoint_down) << c.name;
    EXPECT_EQ(fs::exists(updater.package_file()), c.kept) << c.name;
    if (downloaded) {
      auto installed = updater.install(*downloaded);
      EXPECT_EQ(static_cast<bool>(installed), c.kept) << c.name;
      if (!c.kept) {
        EXPECT_EQ(installed.error().kind, UpdateFailure::Kind::NotDownloaded) << c.name;
      }
    }
    fs::remove_all(o.package_dir);
    testing::write_file(program_, "#!/bin/sh\necho old launcher\n");
  }
}

// Installed where the player cannot replace the program (a system-wide install, a program file
// made immutable, another user's program in a shared folder with the sticky bit): the card says so
// in Russian and nothing is downloaded, at every check again. As root, the folder is closed with
// the immutable attribute (the superuser writes through permission bits) and the stranger is
// played by this thread alone (ports/tests/acting_as.h).
TEST_F(DownloadEdges, ProgramThatCannotBeReplacedIsNotDownloadedFor) {
  const path bin = program_.parent_path();
  const bool as_root = ::geteuid() == 0;
  const std::string folder_text =
      "папка лаунчера закрыта для записи, обновите его тем же способом, каким устанавливали";
  const std::string file_text = "файл лаунчера защищён от замены, обновите его тем же способом, каким устанавливали";
  struct Case {
    const char* name;
    std::string lock;  // a shell command; empty: the sticky folder below
    std::string unlock;
    UpdateFailure::Kind kind;
    std::string text;
  };
  std::vector<Case> cases;
  auto quoted = [](const path& p) { return "'" + p.string() + "'"; };
  if (as_root) {
    cases.push_back({"an immutable folder", "chattr +i " + quoted(bin), "chattr -i " + quoted(bin),
                     UpdateFailure::Kind::ReadOnly, folder_text});
    cases.push_back({"an immutable program", "chattr +i " + quoted(program_), "chattr -i " + quoted(program_),
                     UpdateFailure::Kind::Held, file_text});
    cases.push_back({"another user's program in a sticky folder", "", "", UpdateFailure::Kind::Held, file_text});
  } else {
    cases.push_back({"a folder without write permission", "chmod 0555 " + quoted(bin), "chmod 0755 " + quoted(bin),
                     UpdateFailure::Kind::ReadOnly, folder_text});
  }
  offer("/packages/launcher", signer_->sign_release(kPackage, "0.4.0"));
  for (const auto& c : cases) {
    // Offered while the program could still be replaced (a check refuses one that cannot be, see
    // updater_test.cpp): the download looks again.
    Updater updater(options());
    auto offered = updater.check();
    ASSERT_TRUE(offered && offered.value()) << c.name;
    struct Unlock {
      std::string command;
      ~Unlock() {
        if (!command.empty()) std::system(command.c_str());
      }
    } unlocked{c.unlock};
    if (!c.lock.empty()) {
      try {
        testing::run(c.lock);
      } catch (const std::exception& error) {
        std::cout << "skipped \"" << c.name << "\": cannot be made here: " << error.what() << "\n";
        unlocked.command.clear();
        continue;
      }
    } else {
      fs::permissions(data_.path(), static_cast<fs::perms>(0755));
      ASSERT_EQ(::chown(bin.c_str(), 4242, 4242), 0);
      fs::permissions(bin, static_cast<fs::perms>(01777));
      ASSERT_EQ(::chown(program_.c_str(), 4343, 4343), 0);
    }
    Result<void, UpdateFailure> done;
    {
      std::optional<ports::testing::ActingAs> stranger;
      if (c.lock.empty()) {
        ASSERT_TRUE(stranger.emplace(4444).acting());
      }
      done = updater.download(offered.value()->rid, [](const DownloadEvent&) {});
    }
    ASSERT_FALSE(done) << c.name;
    EXPECT_EQ(done.error().kind, c.kind) << c.name << ": " << done.error().detail;
    EXPECT_EQ(failure_text(done.error().kind), c.text) << c.name;
    EXPECT_TRUE(done.error().detail.starts_with("the launcher cannot replace its program file: "))
        << done.error().detail;
    EXPECT_EQ(package_requests_.load(), 0) << c.name;
    EXPECT_FALSE(fs::exists(updater.package_file())) << c.name;
    EXPECT_EQ(files_in(bin), std::vector<path>{"pelmoran-launcher"}) << c.name;
  }
}

// A build pinned to its own key refuses a release signed with the development secret that lies in
// the repository, under the development key's id and under its own.
TEST_F(DownloadEdges, DevelopmentSecretIsRefusedByABuildWithItsOwnKey) {
  const path keys = path(PELMORAN_SOURCE_DIR) / "devplatform/keys";
  const std::string comment = "pelmoran-launcher 0.4.0 linux-x86_64";
  // The development key's public half, under the id of this build's key.
  const auto own_line = signer_->public_key_file().substr(signer_->public_key_file().find('\n') + 1);
  const std::string own_id = testing::run("printf '%s' '" + own_line.substr(0, own_line.find('\n')) +
                                          "' | base64 -d | head -c 10 | tail -c 8 | base64 -w0");
  const path borrowed = data_.path() / "borrowed-id.pub";
  testing::write_file(borrowed, "untrusted comment: borrowed\n" +
                                    testing::run("(printf Ed; printf '%s' '" + own_id + "' | base64 -d; sed -n 2p '" +
                                                 (keys / "DEVELOPMENT-ONLY-updater-minisign.pub").string() +
                                                 "' | base64 -d | tail -c 32) | base64 -w0") +
                                    "\n");
  struct Case {
    const char* name;
    path public_key;
    std::string error;
  };
  const Case cases[] = {
      {"under the development key's id", keys / "DEVELOPMENT-ONLY-updater-minisign.pub", "signed with another key"},
      {"under this build's key id", borrowed, "the trusted comment's signature does not match"},
  };
  for (const auto& c : cases) {
    offer("/packages/launcher", testing::python_minisign(keys / "DEVELOPMENT-ONLY-updater-ed25519.pem", c.public_key,
                                                         kPackage, false, comment));
    Updater updater(options());
    auto offered = updater.check();
    ASSERT_FALSE(offered) << c.name;
    EXPECT_EQ(offered.error().kind, UpdateFailure::Kind::Signature) << c.name;
    EXPECT_TRUE(offered.error().detail.ends_with(c.error)) << c.name << ": " << offered.error().detail;
    EXPECT_EQ(package_requests_.load(), 0) << c.name;
  }
}

}  // namespace
}  // namespace pelmoran::updater
