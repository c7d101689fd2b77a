#pragma once
// A strict JSON scanner for the large records (a build's manifest, an install record): one pass
// over the text, each string handed on as a view into it (or into one reused buffer when it holds
// an escape), nothing allocated per value. It accepts exactly the texts the JSON library accepts
// in strict mode and reads the values as the library does; on anything else it only says no, and
// the caller asks the library for the message.
#include <string_view>

#include "base/strict_json.h"

namespace pelmoran {

// What the scanner reports, in text order. A view is valid until the next call; returning false
// stops the scan.
class JsonEvents {
 public:
  virtual ~JsonEvents() = default;
  // Numbers as the library reads them: Unsigned (`number`, or `text` with the digits when beyond
  // 64 bits), Negative (`text`) when it fits 64 bits with a sign, otherwise Float (`text`).
  virtual bool scalar(const JsonScalar& value) = 0;
  virtual bool key(std::string_view name) = 0;
  virtual bool open(bool array) = 0;
  virtual bool close() = 0;
};

// True when `bytes` is exactly one JSON value, with JSON whitespace around it and no byte-order
// mark, and every event returned true.
bool scan_json(std::string_view bytes, JsonEvents& events);

}  // namespace pelmoran
