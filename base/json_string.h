#pragma once
// The one writer of a JSON string, for records written byte for byte (the settings file, the
// install state, the signed bytes of a manifest).
#include <cstddef>
#include <string>
#include <string_view>

namespace pelmoran {

// A quoted JSON string with only the escapes JSON requires: \" and \\, \b \t \n \f \r, \u00xx
// (lower-case) for other bytes below 0x20; everything else, 0x7F and non-ASCII included, as its
// UTF-8 bytes. Each maximal invalid UTF-8 part becomes U+FFFD (as utf8_lossy does), so a written
// record always reads back.
void append_json_string(std::string& out, std::string_view text);

// The length of the leading run of `text` that a JSON string holds as it is: printable ASCII
// without the quotation mark and the backslash. Reads eight bytes at a time.
std::size_t plain_json_run(std::string_view text);

}  // namespace pelmoran
