#pragma once
// Text that reaches the page must be UTF-8: bytes from the system (paths, file contents) are made
// so by replacing what is not.
#include <filesystem>
#include <string>
#include <string_view>

namespace pelmoran {

// Each maximal invalid part replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// A path's bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string path_text_lossy(const std::filesystem::path& path);

}  // namespace pelmoran
