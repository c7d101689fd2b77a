// Turning a caught error into the text a toast shows.
import type { AppError } from "./native";
import { errorText } from "../ui/errorText";

export { errorText };

// A tagged command error of the game and install commands.
export function isInstallError(value: unknown): value is AppError {
  return typeof value === "object" && value !== null && "kind" in value;
}

// Written once here on the page's side; nativeTexts.test.ts holds it equal to the program's copy.
export const installCancelledText = "Установка отменена";

const gib = 2 ** 30;

function gibText(bytes: number): string {
  return (bytes / gib).toFixed(1);
}

export function installErrorText(error: AppError): string {
  switch (error.kind) {
    case "cancelled":
      return installCancelledText;
    case "no_space":
      return `Недостаточно места: нужно ${gibText(error.needed)} ГБ, свободно ${gibText(error.available)} ГБ`;
    case "link_expired":
      return "Ссылка на файлы устарела, попробуйте ещё раз";
    case "signature":
      return `Подпись сборки не прошла проверку: ${error.message}`;
    case "files_changed":
      return "Файлы игры изменены или повреждены — нужна проверка";
    case "already_running":
      return "Игра уже запущена";
    case "not_installed":
      return "Игра не установлена";
    case "other":
      return error.message;
    default:
      return errorText(error);
  }
}

// A real "there is no such record" answer, as against a failure to ask.
export function isNotFound(value: unknown): boolean {
  return typeof value === "object" && value !== null && (value as { status?: unknown }).status === 404;
}

// The platform refused to show it to this player (a hidden inventory).
export function isForbidden(value: unknown): boolean {
  return typeof value === "object" && value !== null && (value as { status?: unknown }).status === 403;
}
