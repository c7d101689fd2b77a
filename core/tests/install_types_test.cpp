/*
 * Checks the exact user-facing text each InstallError kind displays and the exact JSON an
 * InstallReport serializes to. Both tests compare whole strings, so any change of wording, spacing
 * or member order must be mirrored here.
 */
#include "core/install_types.h"

#include <gtest/gtest.h>

namespace pelmoran::core {
namespace {

TEST(InstallErrorText, DisplayTexts) {
  // Each row pairs a constructed error with its full Russian text: errors built from an errno show
  // the system's message followed by "(os error N)", while errors built from plain text show that
  // text unchanged.
  const std::vector<std::pair<InstallError, std::string>> rows = {
      {InstallError::cancelled(), "Установка отменена"},
      {InstallError::no_space(1000, 20), "Недостаточно места на диске: нужно 1000 байт, свободно 20"},
      {InstallError::link_expired(), "Ссылка на файлы устарела, запросите манифест заново"},
      {InstallError::signature(SignatureError::NotSigned), "Подпись манифеста неверна: manifest is not signed"},
      {InstallError::no_platform_key(), "Нет ключа платформы для проверки подписи манифеста: установка запрещена"},
      {InstallError::hash_mismatch("abc"), "Файл abc повреждён на сервере (хеш не совпал)"},
      {InstallError::bad_path("../x"), "Некорректный путь в манифесте: ../x"},
      {InstallError::network("HTTP 404 Not Found"), "Ошибка сети: HTTP 404 Not Found"},
      {InstallError::disk(Error::io(EACCES)), "Ошибка диска: Permission denied (os error 13)"},
      {InstallError::disk(Error::other("failed to write whole buffer")), "Ошибка диска: failed to write whole buffer"},
      // Where it happened, relative to the game folder, before the system's text.
      {InstallError::disk_at(".pelmoran/state.json", EROFS),
       "Ошибка диска: .pelmoran/state.json: Read-only file system (os error 30)"},
  };
  for (const auto& [error, text] : rows) EXPECT_EQ(error.display(), text);
}

TEST(InstallReportJson, MembersInDeclarationOrder) {
  EXPECT_EQ(install_report_to_json(InstallReport{}).dump(),
            R"({"downloaded_files":0,"downloaded_bytes":0,"removed_files":0,"repaired":[]})");
  // 18446744073709551615 is 2^64 − 1, so downloaded_bytes must come out as an unsigned integer in
  // full digits, neither wrapped negative nor turned into a floating-point number.
  EXPECT_EQ(
      install_report_to_json(InstallReport{2, 18446744073709551615u, 1, {"a/b", "c"}}).dump(),
      R"({"downloaded_files":2,"downloaded_bytes":18446744073709551615,"removed_files":1,"repaired":["a/b","c"]})");
}

}  // namespace
}  // namespace pelmoran::core
