#pragma once
// Texts the player reads that more than one place of the program writes, each written here once.
// The page shows some of them too, written once on its side (web/core/errors.ts);
// web/core/nativeTexts.test.ts holds those two copies equal.
#include <string_view>

namespace pelmoran::core {

// An install run ended by cancel_install.
inline constexpr std::string_view kInstallCancelledText = "Установка отменена";
// An install, verify or uninstall of the game holds its slot already.
inline constexpr std::string_view kInstallRunningText = "Установка уже идёт";

}  // namespace pelmoran::core
