/*
 * Finds an embedded file by binary search for its exact path and Brotli-decompresses it on each
 * call; also assembles the script hashes listed in a page's policy.
 */
#include "config/asset_table.h"

#include <brotli/decode.h>

#include <algorithm>

namespace pelmoran::config {

std::optional<std::string> AssetTable::get(std::string_view key) const {
  // Relies on records being sorted ascending by path; a near miss fails the equality check below.
  auto it = std::lower_bound(records.begin(), records.end(), key,
                             [](const AssetRecord& r, std::string_view k) { return r.path < k; });
  if (it == records.end() || it->path != key) return std::nullopt;

  std::string out;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!state) return std::nullopt;
  size_t avail_in = it->brotli.size();
  auto* next_in = reinterpret_cast<const uint8_t*>(it->brotli.data());
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  char buffer[64 * 1024];
  // Output passes through a 64 KiB buffer. The loop stops on success, on error, or on
  // NEEDS_MORE_INPUT (a truncated stream, since all input is given at once); anything but success
  // returns empty.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    size_t avail_out = sizeof buffer;
    auto* next_out = reinterpret_cast<uint8_t*>(buffer);
    result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(buffer, sizeof buffer - avail_out);
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

std::vector<std::string> AssetTable::page_hashes(std::string_view page_key) const {
  std::vector<std::string> out(script_hashes.begin(), script_hashes.end());
  for (const auto& page : inline_hashes) {
    // Every entry for the page is appended after the global hashes; duplicates are kept.
    if (page.page == page_key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  }
  return out;
}

}  // namespace pelmoran::config
