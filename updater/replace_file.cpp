#include "updater/replace_file.h"

#include <cerrno>
#include <system_error>

#include "ports/files.h"

namespace pelmoran::updater {

namespace fs = std::filesystem;

Result<void> replace_file(const fs::path& target, std::string_view bytes, unsigned mode) {
  auto replaced = ports::replace_file(target, bytes, ports::ReplaceOptions{.mode = mode, .exact_mode = true});
  if (!replaced) return err("cannot replace " + target.string() + ": " + replaced.error().text());
  return {};
}

Result<void> replace_program(const fs::path& program, std::string_view bytes) {
  if (program.empty()) return err(std::string("cannot resolve the program path"));
  std::error_code ec;
  const fs::file_status status = fs::status(program, ec);
  if (ec) return err("cannot read " + program.string() + ": " + Error::io(ec).text());
  if (!fs::is_regular_file(status)) return err(program.string() + " is not a regular file");
  return replace_file(program, bytes, static_cast<unsigned>(status.permissions()));
}

Result<std::string> read_whole_file(const fs::path& file, std::size_t max_size) {
  auto bytes = ports::read_file(file, max_size);
  if (bytes) return std::move(bytes).value();
  if (bytes.error() == Error::io(EFBIG)) return err(file.string() + " is too large");
  return err("cannot read " + file.string() + ": " + bytes.error().text());
}

}  // namespace pelmoran::updater
