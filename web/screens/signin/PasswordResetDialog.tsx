import { useState } from "react";

import { errorText } from "../../core/errors";
import { useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, Field, Input, Modal, NewPasswordField, minPasswordLength, toast } from "../../ui";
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

  // Enter in the e-mail field sends again even while a send is running; only the buttons wait.
  const request = useAction((address: string) => AuthStore.getState().api.auth.forgot(address), {
    overlap: true,
    onSuccess: () => {
      setStep("code");
      toast("Код отправлен", "Если аккаунт с такой почтой есть, письмо придёт в течение минуты");
    },
    onError: (error) => toast.error("Не удалось отправить код", errorText(error)),
  });
  // The new password signs in at once.
  const resetAndSignIn = async (form: { email: string; code: string; password: string }) => {
    const auth = AuthStore.getState();
    await auth.api.auth.reset(form.email, form.code, form.password);
    await auth.login(form.email, form.password);
  };
  const reset = useAction(resetAndSignIn, {
    signsIn: true,
    onSuccess: () => {
      toast.success("Пароль изменён", "Другие устройства вышли из аккаунта");
      onClose();
    },
    onError: (error) => toast.error("Не удалось сменить пароль", errorText(error)),
  });
  const busy = request.busy || reset.busy;
  const sendCode = () => request.run(email);
  const changePassword = () => reset.run({ email, code, password });

  if (step === "email") {
    return (
      <Modal
        title="Восстановление пароля"
        onClose={onClose}
        footer={
          <Button variant="primary" disabled={!email.includes("@")} loading={busy} onClick={sendCode}>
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
              sendCode();
            }}
          />
        </Field>
      </Modal>
    );
  }

  const canChange = code.length === codeLength && password.length >= minPasswordLength;
  return (
    <Modal
      title="Восстановление пароля"
      onClose={onClose}
      footer={
        <>
          <Button variant="ghost" disabled={busy} onClick={sendCode}>
            Отправить ещё раз
          </Button>
          <Button variant="primary" disabled={!canChange} loading={busy} onClick={changePassword}>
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
        <NewPasswordField value={password} onChange={setPassword} />
      </div>
    </Modal>
  );
}
