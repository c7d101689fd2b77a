#pragma once
// Bytes as lower-case hexadecimal text: digests, tokens, identifiers.
#include <cstddef>
#include <span>
#include <string>

namespace pelmoran {

std::string to_hex(std::span<const unsigned char> bytes);

}  // namespace pelmoran
