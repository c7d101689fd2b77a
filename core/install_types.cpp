/*
 * Builds an install run's report as ordered JSON and makes each InstallError kind through a named
 * factory that sets only the fields that kind reads. display() turns the kind and those fields
 * into the Russian message, and disk_full() picks out Disk errors caused by a full volume.
 */
#include "core/install_types.h"

#include <cerrno>

#include "core/player_texts.h"

namespace pelmoran::core {

// ordered_json keeps insertion order, so the keys come out in the order written here, not sorted.
nlohmann::ordered_json install_report_to_json(const InstallReport& report) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["downloaded_files"] = report.downloaded_files;
  out["downloaded_bytes"] = report.downloaded_bytes;
  out["removed_files"] = report.removed_files;
  out["repaired"] = report.repaired;
  return out;
}

InstallError InstallError::no_space(std::uint64_t need, std::uint64_t free) {
  InstallError e(Kind::NoSpace);
  e.need_ = need;
  e.free_ = free;
  return e;
}

InstallError InstallError::signature(SignatureError error) {
  InstallError e(Kind::Signature);
  e.sig_ = error;
  return e;
}

InstallError InstallError::hash_mismatch(std::string key) {
  InstallError e(Kind::HashMismatch);
  e.text_ = std::move(key);
  return e;
}

InstallError InstallError::bad_path(std::string manifest_path) {
  InstallError e(Kind::BadPath);
  e.text_ = std::move(manifest_path);
  return e;
}

InstallError InstallError::bad_digest(std::string manifest_path) {
  InstallError e(Kind::BadDigest);
  e.text_ = std::move(manifest_path);
  return e;
}

InstallError InstallError::network(std::string text) {
  InstallError e(Kind::Network);
  e.text_ = std::move(text);
  return e;
}

InstallError InstallError::disk(Error error, std::string path) {
  InstallError e(Kind::Disk);
  e.io_ = std::move(error);
  e.text_ = std::move(path);
  return e;
}

// Wraps the raw OS error number with Error::io and hands it to disk() together with the path.
InstallError InstallError::disk_at(std::string path, int os_error) {
  return disk(Error::io(os_error), std::move(path));
}

// Only the Disk kind can match, so an error already made by no_space returns false here.
bool InstallError::disk_full() const {
  return kind_ == Kind::Disk && (io_.os_error() == ENOSPC || io_.os_error() == EDQUOT);
}

std::string InstallError::display() const {
  switch (kind_) {
    case Kind::Cancelled: return std::string(kInstallCancelledText);
    case Kind::NoSpace:
      return "Недостаточно места на диске: нужно " + std::to_string(need_) + " байт, свободно " + std::to_string(free_);
    case Kind::LinkExpired: return "Ссылка на файлы устарела, запросите манифест заново";
    case Kind::Signature: return "Подпись манифеста неверна: " + std::string(signature_error_text(sig_));
    case Kind::NoPlatformKey: return "Нет ключа платформы для проверки подписи манифеста: установка запрещена";
    case Kind::HashMismatch: return "Файл " + text_ + " повреждён на сервере (хеш не совпал)";
    case Kind::BadPath: return "Некорректный путь в манифесте: " + text_;
    case Kind::Network: return "Ошибка сети: " + text_;
    case Kind::BadDigest: return "Некорректный хеш файла в манифесте: " + text_;
    // An empty path shows only the io text; a path such as "data/a.pak" is followed by ": " and
    // then the io text.
    case Kind::Disk: return "Ошибка диска: " + (text_.empty() ? io_.text() : text_ + ": " + io_.text());
  }
  // All ten kinds return inside the switch, so this line is reached only for a value outside the
  // enumerators.
  return {};
}

}  // namespace pelmoran::core
