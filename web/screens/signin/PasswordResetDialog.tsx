import { useState } from "react";

import { errorText } from "../../core/errors";
import { AuthStore } from "../../core/session";
import { Button, Field, Input, Modal, toast } from "../../ui";
import { codeDigits, codeLength } from "./digits";

export interface PasswordResetDialogProps {
  onClose: () => void;
  initialEmail?: string;
}

export function PasswordResetDialog({ onClose, initialEmail = "" }: PasswordResetDialogProps) {
  const [step, setStep] = useState<"email" | "code">("email");
  // A user name typed as the login is no use here.
  const [email, setEmail] = useState(initialEmail.includes("@") ? initialEmail : "");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);

  async function sendCode() {
    setBusy(true);
    try {
      await AuthStore.getState().api.auth.forgot(email);
      setStep("code");
      toast("Код отправлен", "Если аккаунт с такой почтой есть, письмо придёт в течение минуты");
    } catch (error) {
      toast.error("Не удалось отправить код", errorText(error));
    } finally {
      setBusy(false);
    }
  }

  async function changePassword() {
    setBusy(true);
    try {
      const auth = AuthStore.getState();
      await auth.api.auth.reset(email, code, password);
      await auth.login(email, password);
      toast.success("Пароль изменён", "Другие устройства вышли из аккаунта");
      onClose();
    } catch (error) {
      toast.error("Не удалось сменить пароль", errorText(error));
    } finally {
      setBusy(false);
    }
  }

  if (step === "email") {
    return (
      <Modal
        title="Восстановление пароля"
        onClose={onClose}
        footer={
          <Button variant="primary" disabled={!email.includes("@")} loading={busy} onClick={() => void sendCode()}>
            Получить код
          </Button>
        }
      >
        <Field label="Почта аккаунта">
          <Input
            type="email"
            autoFocus
            value={email}
            onChange={(e) => setEmail(e.currentTarget.value)}
            onKeyDown={(e) => {
              // Enter does not wait for the button's conditions.
              if (e.key !== "Enter") return;
              e.preventDefault();
              void sendCode();
            }}
          />
        </Field>
      </Modal>
    );
  }

  const canChange = code.length === codeLength && password.length >= 8;
  return (
    <Modal
      title="Восстановление пароля"
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" disabled={busy} onClick={() => void sendCode()}>
            Отправить ещё раз
          </Button>
          <Button variant="primary" disabled={!canChange} loading={busy} onClick={() => void changePassword()}>
            Сменить пароль
          </Button>
        </>
      }
    >
      <div className="col">
        <p className="muted">Мы отправили 6-значный код на {email}. Он действует 30 минут.</p>
        <Field label="Код из письма">
          <Input
            className="mono reset-code"
            inputMode="numeric"
            autoFocus
            value={code}
            onChange={(e) => setCode(codeDigits(e.currentTarget.value))}
          />
        </Field>
        <Field label="Новый пароль" hint="Минимум 8 символов">
          <Input
            type="password"
            autoComplete="new-password"
            value={password}
            onChange={(e) => setPassword(e.currentTarget.value)}
          />
        </Field>
      </div>
    </Modal>
  );
}
