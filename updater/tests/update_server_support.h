#pragma once
// Test helpers: temporary folders, files, shell commands, a TLS server on loopback with a
// certificate made by the openssl command, and signers independent of our verifier (the minisign
// tool, and a Python signer for the development key).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
struct Request;
struct Response;
}  // namespace httplib

namespace pelmoran::updater {
struct UpdaterOptions;
}

namespace pelmoran::updater::testing {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& file);
void write_file(const fs::path& file, const std::string& bytes);
// Runs `command` with sh; throws with its output when it fails.
std::string run(const std::string& command);
std::string base64(const std::string& bytes);

// A fresh key pair made by the minisign tool.
class MinisignTool {
 public:
  MinisignTool();
  std::string configured_key() const;  // Base64 of the public key file
  std::string public_key_file() const;
  // The signature file's text: the prehashed form unless `legacy`.
  std::string sign(const std::string& data, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:pelmoran-launcher") const;
  // What the release tooling (scripts/sign-launcher-release.sh) signs `data` with as `version`.
  std::string sign_release(const std::string& data, const std::string& version,
                           const std::string& target = "linux-x86_64") const;
  // The same for a file already on disk (a package too large to hold in memory); `legacy` signs
  // the file itself rather than its digest (minisign -l), the form the launcher refuses.
  std::string sign_release_file(const fs::path& file, const std::string& version,
                                const std::string& target = "linux-x86_64", bool legacy = false) const;

 private:
  TempDir dir_;
};

// Signs with a PEM Ed25519 key in minisign's format through Python's own BLAKE2b and the
// cryptography package: "ED" unless `legacy`.
std::string python_minisign(const fs::path& pem, const fs::path& public_key_file, const std::string& data, bool legacy,
                            const std::string& trusted_comment);

// An HTTPS server on 127.0.0.1 with a self-signed certificate for that address.
class HttpsServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
  HttpsServer();
  ~HttpsServer();
  // Routes are added before start().
  void get(const std::string& pattern, Handler handler);
  void start();
  std::string origin() const;  // "https://127.0.0.1:PORT"
  int port() const { return port_; }
  fs::path ca_file() const;

 private:
  TempDir dir_;
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;
};

// "<data>/bin/pelmoran-launcher", a small script of mode `mode`: the program an update replaces.
fs::path write_old_program(const fs::path& data, unsigned mode);
// An updater of version 0.3.2 for linux-x86_64 asking `server`'s endpoint, trusting `signer`'s key,
// keeping its package in "<data>/updates" and replacing `program`.
UpdaterOptions updater_options(const HttpsServer& server, const MinisignTool& signer, const fs::path& data,
                               const fs::path& program);

}  // namespace pelmoran::updater::testing
