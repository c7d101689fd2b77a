import { useState } from "react";
import { useMutation, useQueryClient } from "@tanstack/react-query";
import { MailCheck } from "lucide-react";

import { errorText } from "../../core/errors";
import { applyOwnUser } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, toast } from "../../ui";
import { codeDigits, codeLength } from "./digits";
import "./signin.css";

const codeCheck = ["email-code-check"];

export function EmailVerificationBanner() {
  const user = AuthStore((s) => s.user);
  const [code, setCode] = useState("");
  const client = useQueryClient();
  const check = useMutation({
    mutationKey: codeCheck,
    mutationFn: async (entered: string) => {
      const { api } = AuthStore.getState();
      await api.auth.verifyEmail(entered);
      return api.users.me();
    },
    onSuccess: (fresh) => {
      applyOwnUser(fresh, client);
      toast.success("Почта подтверждена", "Теперь можно запускать игры");
    },
    onError: (error) => toast.error("Код не подошёл", errorText(error)),
  });
  const resend = useMutation({
    mutationFn: () => AuthStore.getState().api.auth.resendVerification(),
    onSuccess: () => toast("Новый код отправлен"),
    onError: (error) => toast.error("Ошибка", errorText(error)),
  });

  if (!user || user.email_verified !== false) return null;

  const complete = code.length === codeLength;

  function confirm() {
    // Asks the cache, not the last render: Enter while the code is being checked sends nothing more.
    if (client.isMutating({ mutationKey: codeCheck }) > 0) return;
    check.mutate(code);
  }

  return (
    <div className="update-banner verify-banner">
      <div className="row gap-s">
        <MailCheck size={16} className="verify-icon" />
        <span>Подтвердите почту {user.email} — введите код из письма</span>
      </div>
      <div className="row gap-s">
        <input
          className="input mono verify-code"
          inputMode="numeric"
          placeholder="000000"
          aria-label="Код из письма"
          value={code}
          onChange={(e) => setCode(codeDigits(e.currentTarget.value))}
          onKeyDown={(e) => {
            if (e.key === "Enter" && complete) confirm();
          }}
        />
        <Button variant="primary" size="sm" disabled={!complete} loading={check.isPending} onClick={confirm}>
          Подтвердить
        </Button>
        <Button variant="ghost" size="sm" onClick={() => resend.mutate()}>
          Отправить снова
        </Button>
      </div>
    </div>
  );
}
