/*
 * Installs a downloaded package over the program while verifying it. replace_program checks the
 * program and package paths and opens a ports::FileReplacement with the program's permission bits.
 * It then reads the package in 1 MiB pieces and gives each piece to the verifier and to the
 * replacement. It commits only after the whole read succeeded and verifier.finish() accepted it.
 */
#include "updater/replace_file.h"

#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "ports/files.h"

namespace pelmoran::updater {

namespace fs = std::filesystem;

namespace {

using Kind = UpdateFailure::Kind;

Err<UpdateFailure> fail(Kind kind, std::string detail) { return err(UpdateFailure{kind, std::move(detail)}); }

// The pieces in which the package passes through memory.
constexpr std::size_t kPieceBytes = 1024 * 1024;

}  // namespace

Result<void, UpdateFailure> replace_program(const fs::path& program, const fs::path& package, std::uint64_t max_bytes,
                                            MinisignVerifier& verifier) {
  if (program.empty()) return fail(Kind::Replace, "cannot install the update: cannot resolve the program path");
  std::error_code ec;
  const fs::file_status status = fs::status(program, ec);
  if (ec) {
    return fail(Kind::Replace,
                "cannot install the update: cannot read " + program.string() + ": " + Error::io(ec).text());
  }
  if (!fs::is_regular_file(status)) {
    return fail(Kind::Replace, "cannot install the update: " + program.string() + " is not a regular file");
  }
  // Not through a link, nor from a FIFO that would wait for a writer.
  if (!fs::is_regular_file(fs::symlink_status(package, ec))) {
    return fail(Kind::Disk, "cannot read the downloaded update: " + package.string() + " is not a regular file");
  }
  std::ifstream in(package, std::ios::binary);
  if (!in) return fail(Kind::Disk, "cannot read the downloaded update: cannot open " + package.string());

  // The mode comes from fs::status, which follows a link at the program's path, so it is the
  // target file's bits that are kept.
  const auto mode = static_cast<unsigned>(status.permissions());
  auto replacement = ports::FileReplacement::begin(program, ports::ReplaceOptions{.mode = mode, .exact_mode = true});
  auto cannot_replace = [&program](const Error& error) {
    return fail(Kind::Replace, "cannot install the update: cannot replace " + program.string() + ": " + error.text());
  };
  if (!replacement) return cannot_replace(replacement.error());
  std::vector<char> piece(kPieceBytes);
  std::uint64_t total = 0;
  // The loop also runs for the last short read, where read fails but gcount still holds its bytes.
  // For example, a 2.5 MiB package gives pieces of 1, 1 and 0.5 MiB.
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    const auto n = static_cast<std::size_t>(in.gcount());
    total += n;
    // Checked before the piece reaches the verifier or the file, so no byte past the limit is
    // written.
    if (total > max_bytes) return fail(Kind::TooLarge, "the downloaded update is too large");
    verifier.update({piece.data(), n});
    if (auto written = replacement.value().write({piece.data(), n}); !written) return cannot_replace(written.error());
  }
  // bad() tells a read error apart from the normal end, where only eof and fail are set.
  if (in.bad()) return fail(Kind::Disk, "cannot read the downloaded update: " + package.string());
  if (auto checked = verifier.finish(); !checked) {
    return fail(Kind::Signature, "the update package failed its signature check: " + checked.error().text());
  }
  if (auto committed = replacement.value().commit(); !committed) return cannot_replace(committed.error());
  return {};
}

}  // namespace pelmoran::updater
