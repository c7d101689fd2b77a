#pragma once
// The files the updater leaves on disk: the package as it arrives, and the temporaries of an
// interrupted download or program replace, which nothing else would ever remove.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

#include "base/result.h"

namespace pelmoran::updater {

// Writes a package as it arrives into ".update.package.<random>.tmp" in its folder; finish()
// closes it for reading back, commit() renames it to its final name. Dropped before the commit,
// it removes what it wrote.
class PackageWriter {
 public:
  static Result<PackageWriter> create(const std::filesystem::path& final_file);
  PackageWriter(PackageWriter&&) noexcept;
  PackageWriter& operator=(PackageWriter&&) noexcept;
  ~PackageWriter();

  Result<void> write(std::span<const char> piece);
  Result<void> finish();
  // Renames the finished temporary file over `final_file`.
  Result<void> commit();
  const std::filesystem::path& temp_file() const { return temp_; }

 private:
  PackageWriter() = default;
  void discard() noexcept;

  struct Close {
    void operator()(std::FILE* file) const noexcept { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Close> file_;
  std::filesystem::path temp_;
  std::filesystem::path final_;
  bool kept_ = false;  // renamed, or nothing to remove
};

// Removes ".update.package.*.tmp" in `package_dir` and ".<program name>.*.tmp" beside `program`:
// what a download or a replace left when the launcher was stopped in the middle. Only files and
// links are removed; what cannot be removed stays.
void remove_leftovers(const std::filesystem::path& package_dir, const std::filesystem::path& program);

// Why the program file cannot be replaced: its folder refuses new files (a system-wide install,
// a read-only disk), or the file itself is missing or no regular file.
struct NotReplaceable {
  bool read_only = false;
  std::string reason;  // with the system's text
};

// Whether `program` can be replaced: it is a regular file and a new file can be made beside it, as
// its replace will (tried with a temporary file of the replace's kind, removed at once).
Result<void, NotReplaceable> check_replaceable(const std::filesystem::path& program);

}  // namespace pelmoran::updater
