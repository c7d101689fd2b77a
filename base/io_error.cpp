#include "base/io_error.h"

#include "base/app_error.h"

namespace pelmoran {

IoError IoError::from_error_code(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
    return from_errno(ec.value());
  }
  return with_message(ec.message());
}

std::string IoError::text() const {
  // One wording for every command that shows a file-system failure.
  return code != 0 ? io_error_text(code) : message;
}

}  // namespace pelmoran
