#include "updater/tests/update_server_support.h"

#include "updater/updater.h"

#include <httplib.h>
#include <sodium.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pelmoran::updater::testing {

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's own writable
  // buffer and the path is taken from that string afterwards.
  std::string pattern = (fs::temp_directory_path() / "pelmoran-updater-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string run(const std::string& command) {
  std::string output;
  // With " 2>&1" the command's error messages land in `output` too, so a thrown failure carries
  // them.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed: " + command);
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) output.append(buffer.data(), n);
  // pclose gives the command's exit status; any non-zero status throws with everything the command
  // printed.
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed:\n" + output);
  return output;
}

std::string base64(const std::string& bytes) {
  // libsodium's encoded length counts one byte for the terminating zero. For 74 bytes that is 100
  // characters plus 1, cut back to 100 below.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

namespace {
std::string shell_quoted(const std::string& text) { return "'" + text + "'"; }
std::string quoted(const fs::path& path) { return shell_quoted(path.string()); }
}  // namespace

MinisignTool::MinisignTool() {
  // -G makes the pair and -W leaves the secret key without a password, so the later signing calls
  // need no prompt.
  run("minisign -G -W -p " + quoted(dir_.path() / "key.pub") + " -s " + quoted(dir_.path() / "key.sec"));
}

std::string MinisignTool::public_key_file() const { return read_file(dir_.path() / "key.pub"); }
// The configured key is the base64 of the whole public key file, comment line included.
std::string MinisignTool::configured_key() const { return base64(public_key_file()); }

std::string MinisignTool::sign(const std::string& data, bool legacy, const std::string& trusted_comment) const {
  const auto file = dir_.path() / "data";
  const auto sig = dir_.path() / "data.minisig";
  write_file(file, data);
  write_file(dir_.path() / "comment", trusted_comment);
  // The trusted comment is read from a file through $(cat ...), so its tab need not be quoted on
  // the command line. With stdin from /dev/null minisign cannot wait for input. Every call reuses
  // the same "data" and "comment" files, so calls on one tool have to come one at a time.
  run("minisign -S -s " + quoted(dir_.path() / "key.sec") + (legacy ? " -l" : "") + " -m " + quoted(file) + " -x " +
      quoted(sig) + " -t \"$(cat " + quoted(dir_.path() / "comment") + ")\" </dev/null");
  return read_file(sig);
}

std::string MinisignTool::sign_release(const std::string& data, const std::string& version,
                                       const std::string& target) const {
  const auto file = dir_.path() / "release";
  write_file(file, data);
  return sign_release_file(file, version, target);
}

std::string MinisignTool::sign_release_file(const fs::path& file, const std::string& version, const std::string& target,
                                            bool legacy) const {
  // The legacy branch calls minisign with -l and a comment of program, version and target. The
  // other branch goes through the release script. Both leave the signature at the file's name plus
  // ".minisig".
  if (legacy) {
    run("minisign -S -l -s " + quoted(dir_.path() / "key.sec") + " -m " + quoted(file) + " -x " +
        quoted(fs::path(file.string() + ".minisig")) + " -t " +
        shell_quoted("pelmoran-launcher " + version + " " + target) + " </dev/null");
  } else {
    run(quoted(fs::path(PELMORAN_SOURCE_DIR) / "scripts/sign-launcher-release.sh") + " " + quoted(file) + " " +
        shell_quoted(version) + " " + quoted(dir_.path() / "key.sec") + " " + shell_quoted(target) + " </dev/null");
  }
  // The signature file is removed after reading, so a later signing of the same file starts
  // without it.
  const std::string signature = read_file(file.string() + ".minisig");
  fs::remove(file.string() + ".minisig");
  return signature;
}

std::string python_minisign(const fs::path& pem, const fs::path& public_key_file, const std::string& data, bool legacy,
                            const std::string& trusted_comment) {
  TempDir dir;
  write_file(dir.path() / "data", data);
  write_file(dir.path() / "comment", trusted_comment);
  // The script takes the key id from bytes 2 to 10 of the public key line. For "ED" it signs the
  // 64-byte BLAKE2b digest and for "Ed" the message itself. The global signature covers the
  // signature followed by the trusted comment.
  write_file(dir.path() / "sign.py", R"PY(
import base64, hashlib, sys
from cryptography.hazmat.primitives.serialization import load_pem_private_key
pem, pub, data, comment, legacy = sys.argv[1:6]
key = load_pem_private_key(open(pem, "rb").read(), password=None)
key_id = base64.b64decode(open(pub).read().splitlines()[1])[2:10]
message = open(data, "rb").read()
if legacy == "1":
    algorithm, signed = b"Ed", message
else:
    algorithm, signed = b"ED", hashlib.blake2b(message, digest_size=64).digest()
signature = key.sign(signed)
trusted = open(comment, "rb").read()
global_signature = key.sign(signature + trusted)
sys.stdout.write("untrusted comment: signature from the test signer\n")
sys.stdout.write(base64.b64encode(algorithm + key_id + signature).decode() + "\n")
sys.stdout.write("trusted comment: " + trusted.decode() + "\n")
sys.stdout.write(base64.b64encode(global_signature).decode() + "\n")
)PY");
  // Debian's interpreter: the setup script installs its cryptography package.
  return run("/usr/bin/python3 " + quoted(dir.path() / "sign.py") + " " + quoted(pem) + " " + quoted(public_key_file) +
             " " + quoted(dir.path() / "data") + " " + quoted(dir.path() / "comment") + (legacy ? " 1" : " 0"));
}

HttpsServer::HttpsServer() {
  const auto cert = dir_.path() / "cert.pem";
  const auto key = dir_.path() / "key.pem";
  run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
      quoted(key) + " -out " + quoted(cert));
  server_ = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  if (!server_->is_valid()) throw std::runtime_error("the TLS server cannot load its certificate");
}

HttpsServer::~HttpsServer() {
  // When start() was never called there is no thread to join.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

void HttpsServer::get(const std::string& pattern, Handler handler) { server_->Get(pattern, std::move(handler)); }

void HttpsServer::start() {
  // Port 0 semantics: the OS picks a free loopback port. A result of 0 or less means binding
  // failed.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("cannot bind the TLS server");
  // The socket listens from the bind on: connections wait until the loop accepts them.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() only reaches a loop that runs.
  while (!server_->is_running()) std::this_thread::yield();
}

std::string HttpsServer::origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
fs::path HttpsServer::ca_file() const { return dir_.path() / "cert.pem"; }

fs::path write_old_program(const fs::path& data, unsigned mode) {
  const fs::path program = data / "bin" / "pelmoran-launcher";
  fs::create_directories(program.parent_path());
  write_file(program, "#!/bin/sh\necho old launcher\n");
  fs::permissions(program, static_cast<fs::perms>(mode));
  return program;
}

UpdaterOptions updater_options(const HttpsServer& server, const MinisignTool& signer, const fs::path& data,
                               const fs::path& program) {
  UpdaterOptions o;
  // With the target, arch and version set below, this template becomes
  // /v1/launcher/update/linux-x86_64/0.3.2, the path that the test fixture's server routes.
  o.endpoints = [url = server.origin() + "/v1/launcher/update/{{target}}-{{arch}}/{{current_version}}"] {
    return std::vector<std::string>{url};
  };
  o.pubkey = signer.configured_key();
  o.target = "linux";
  o.arch = "x86_64";
  o.current_version = "0.3.2";
  o.package_dir = data / "updates";
  o.program = program;
  o.http.user_agent = "PelmoranLauncher/0.3.2";
  // The server's self-signed certificate is the only CA trusted, so TLS verification passes
  // against it.
  o.http.ca_file = server.ca_file();
  return o;
}

}  // namespace pelmoran::updater::testing
