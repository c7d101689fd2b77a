#pragma once
// Test helper: the default settings with one change, for tables of expected values.
#include <functional>

#include "shell/settings.h"

namespace pelmoran::shell::testing {

inline Settings with(const std::function<void(Settings&)>& change) {
  Settings s = default_settings();
  change(s);
  return s;
}

}  // namespace pelmoran::shell::testing
