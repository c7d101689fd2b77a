/*
 * Maps each UpdateFailure kind to the short Russian text the player sees, while the English detail
 * stays for the log; every kind but Internal has a text of its own.
 */
#include "updater/update_failure.h"

namespace pelmoran::updater {

// Returns a view of a string literal, so the text stays valid for the whole run and the caller may
// keep it without copying.
std::string_view failure_text(UpdateFailure::Kind kind) {
  using Kind = UpdateFailure::Kind;
  switch (kind) {
    case Kind::Setup: return "обновления в этой сборке не настроены";
    case Kind::Insecure: return "адрес сервера обновлений не защищён";
    case Kind::Unreachable: return "нет соединения с сервером обновлений";
    case Kind::ServerError: return "сервер обновлений ответил ошибкой";
    case Kind::BadAnswer: return "сервер обновлений прислал непонятный ответ";
    case Kind::Signature: return "подпись обновления не подходит";
    case Kind::NotOffered: return "обновление не найдено, проверьте ещё раз";
    case Kind::Busy: return "обновление уже скачивается или устанавливается";
    case Kind::NotDownloaded: return "обновление ещё не скачано";
    case Kind::Download: return "не удалось скачать обновление";
    case Kind::TooLarge: return "файл обновления слишком большой";
    case Kind::Disk: return "не удалось сохранить обновление на диск";
    case Kind::Replace: return "не удалось заменить файл лаунчера";
    case Kind::ReadOnly: return "папка лаунчера закрыта для записи, обновите его тем же способом, каким устанавливали";
    case Kind::Held: return "файл лаунчера защищён от замены, обновите его тем же способом, каким устанавливали";
    case Kind::SystemManaged: return "лаунчер установлен системой, обновления приходят с её пакетами";
    // Internal leaves the switch to share the final fallback text, which also answers any value
    // outside the listed kinds.
    case Kind::Internal: break;
  }
  return "непредвиденная ошибка обновления";
}

}  // namespace pelmoran::updater
