/*
 * Rounds a buffer inward to whole aligned blocks and passes only that span to madvise: first
 * asking for 2 MiB huge pages, then, where defined, mapping every page for writing.
 */
#include "core/large_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace pelmoran::core {
namespace {

// The whole blocks of `block` bytes inside [data, data + length): their start and length.
std::pair<std::uintptr_t, std::size_t> inner_blocks(void* data, std::size_t length, std::uintptr_t block) {
  // Rounding the start up and the end down keeps the advice inside the buffer. For example, 3 MiB
  // starting 1 MiB past a 2 MiB line gives one 2 MiB block. The mask needs a power-of-two block.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + block - 1) & ~(block - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + length) & ~(block - 1);
  return {begin, end > begin ? end - begin : 0};
}

}  // namespace

void advise_huge_pages(void* data, std::size_t length) {
#ifdef MADV_HUGEPAGE
  const auto [begin, size] = inner_blocks(data, length, std::uintptr_t{2} << 20);
  if (size > 0) ::madvise(reinterpret_cast<void*>(begin), size, MADV_HUGEPAGE);
#else
  (void)data;
  (void)length;
#endif
}

void prepare_for_writing(void* data, std::size_t length) {
  advise_huge_pages(data, length);
#ifdef MADV_POPULATE_WRITE
  // The page size is asked for once and kept.
  static const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto [begin, size] = inner_blocks(data, length, page);
  if (size > 0) ::madvise(reinterpret_cast<void*>(begin), size, MADV_POPULATE_WRITE);
#endif
}

}  // namespace pelmoran::core
