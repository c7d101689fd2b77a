#include "updater/package_file.h"

#include <sodium.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace pelmoran::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPackagePrefix = ".update.package.";
constexpr std::string_view kTempSuffix = ".tmp";

// "<folder>/<prefix><12 random characters>.tmp", created anew ("x": never an existing file, and
// never through a link), then made the user's alone.
// The error is the system's error number.
Result<std::pair<fs::path, std::FILE*>, int> create_temp(const fs::path& folder, std::string_view prefix) {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  if (sodium_init() < 0) return err(EIO);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name(prefix);
    for (int i = 0; i < 12; ++i) name += kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)];
    name += kTempSuffix;
    const fs::path temp = folder / name;
    std::FILE* file = std::fopen(temp.c_str(), "wbx");
    const int error = errno;
    if (file) {
      std::error_code ec;
      fs::permissions(temp, fs::perms::owner_read | fs::perms::owner_write, ec);
      return std::make_pair(temp, file);
    }
    if (error != EEXIST) return err(error);
  }
  return err(EEXIST);
}

std::string cannot_create_in(const fs::path& folder, int error) {
  return "cannot create a file in " + folder.string() + ": " + std::strerror(error);
}

bool is_leftover(const fs::path& file, std::string_view prefix) {
  const std::string name = file.filename().string();
  return name.size() > prefix.size() + kTempSuffix.size() && name.starts_with(prefix) && name.ends_with(kTempSuffix);
}

void remove_in(const fs::path& folder, std::string_view prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!is_leftover(it->path(), prefix)) continue;
    std::error_code type_ec;
    const auto type = it->symlink_status(type_ec).type();
    if (type_ec || (type != fs::file_type::regular && type != fs::file_type::symlink)) continue;
    std::error_code remove_ec;
    fs::remove(it->path(), remove_ec);
  }
}

std::string replace_prefix(const fs::path& program) { return "." + program.filename().string() + "."; }

}  // namespace

Result<PackageWriter> PackageWriter::create(const fs::path& final_file) {
  auto temp = create_temp(final_file.parent_path(), kPackagePrefix);
  if (!temp) return err(cannot_create_in(final_file.parent_path(), temp.error()));
  PackageWriter writer;
  writer.file_.reset(temp.value().second);
  writer.temp_ = std::move(temp.value().first);
  writer.final_ = final_file;
  return writer;
}

PackageWriter::PackageWriter(PackageWriter&& other) noexcept
    : file_(std::move(other.file_)), temp_(std::move(other.temp_)), final_(std::move(other.final_)), kept_(other.kept_) {
  other.kept_ = true;
}

PackageWriter& PackageWriter::operator=(PackageWriter&& other) noexcept {
  if (this != &other) {
    discard();
    file_ = std::move(other.file_);
    temp_ = std::move(other.temp_);
    final_ = std::move(other.final_);
    kept_ = other.kept_;
    other.kept_ = true;
  }
  return *this;
}

PackageWriter::~PackageWriter() { discard(); }

void PackageWriter::discard() noexcept {
  file_.reset();
  if (kept_) return;
  kept_ = true;
  std::error_code ec;
  fs::remove(temp_, ec);
}

Result<void> PackageWriter::write(std::span<const char> piece) {
  if (!file_) return err(std::string("the package file is closed"));
  if (std::fwrite(piece.data(), 1, piece.size(), file_.get()) != piece.size()) {
    return err("cannot write " + temp_.string() + ": " + std::strerror(errno));
  }
  return {};
}

Result<void> PackageWriter::finish() {
  if (!file_) return err(std::string("the package file is closed"));
  // The data only has to be whole for this run: a package left from an earlier run is never
  // installed, and install checks the signature of what it reads back.
  if (std::fclose(file_.release()) != 0) return err("cannot write " + temp_.string() + ": " + std::strerror(errno));
  return {};
}

Result<void> PackageWriter::commit() {
  if (file_ || kept_) return err(std::string("the package file is not finished"));
  std::error_code ec;
  fs::rename(temp_, final_, ec);
  if (ec) return err("cannot keep " + final_.string() + ": " + ec.message());
  kept_ = true;
  return {};
}

void remove_leftovers(const fs::path& package_dir, const fs::path& program) {
  if (!package_dir.empty()) remove_in(package_dir, kPackagePrefix);
  if (!program.empty() && program.has_filename()) remove_in(program.parent_path(), replace_prefix(program));
}

Result<void, NotReplaceable> check_replaceable(const fs::path& program) {
  if (program.empty()) return err(NotReplaceable{false, "cannot resolve the program path"});
  std::error_code ec;
  const auto status = fs::status(program, ec);
  if (ec) return err(NotReplaceable{false, "cannot read " + program.string() + ": " + ec.message()});
  if (!fs::is_regular_file(status)) return err(NotReplaceable{false, program.string() + " is not a regular file"});
  auto probe = create_temp(program.parent_path(), replace_prefix(program));
  if (!probe) {
    const int error = probe.error();
    return err(NotReplaceable{error == EACCES || error == EPERM || error == EROFS,
                              cannot_create_in(program.parent_path(), error)});
  }
  std::fclose(probe.value().second);
  fs::remove(probe.value().first, ec);
  return {};
}

}  // namespace pelmoran::updater
