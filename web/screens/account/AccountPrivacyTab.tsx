// Who sees what. Each choice is saved at once; the control follows the stored record, so it moves
// only when the server has taken the change.
import { useQueryClient } from "@tanstack/react-query";

import type { CommentsPolicy, Privacy, UserChanges } from "../../core/api";
import { errorText } from "../../core/errors";
import { applyOwnUser, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Tabs, toast } from "../../ui";
import { commentPolicies, privacyLevels } from "./names";

type PrivacyField = "privacy_profile" | "privacy_games" | "privacy_inventory" | "comments_policy";

const rows: ReadonlyArray<{
  title: string;
  hint: string;
  field: PrivacyField;
  options: ReadonlyArray<{ value: Privacy | CommentsPolicy; label: string }>;
}> = [
  {
    title: "Профиль",
    hint: "Витрины, активность, друзья и комментарии. Имя, аватар и уровень видны всем",
    field: "privacy_profile",
    options: privacyLevels,
  },
  {
    title: "Игры и время в играх",
    hint: "Список игр, часы и достижения",
    field: "privacy_games",
    options: privacyLevels,
  },
  {
    title: "Инвентарь",
    hint: "Предметы и возможность предложить вам обмен",
    field: "privacy_inventory",
    options: privacyLevels,
  },
  {
    title: "Комментарии в профиле",
    hint: "Кто может оставлять комментарии",
    field: "comments_policy",
    options: commentPolicies,
  },
];

export function AccountPrivacyTab() {
  const user = AuthStore((s) => s.user);
  const client = useQueryClient();
  const update = ({ field, value }: { field: PrivacyField; value: string }) =>
    AuthStore.getState().api.users.update({ [field]: value } as UserChanges);
  // The controls have no busy state: another choice may go out while one is on its way.
  const change = useAction(update, {
    overlap: true,
    onSuccess: (fresh) => {
      applyOwnUser(fresh, client);
      toast.success("Сохранено");
    },
    onError: (error) => toast.error("Не удалось", errorText(error)),
  });
  if (!user) return null;

  return (
    <section className="card">
      <h3>Кто что видит</h3>
      <div className="account-rows">
        {rows.map((row) => (
          <div key={row.field} className="account-privacy-row" data-field={row.field}>
            <div className="grow">
              <div className="account-row-title">{row.title}</div>
              <div className="dim small">{row.hint}</div>
            </div>
            <Tabs
              value={user[row.field] as string}
              onChange={(value) => change.run({ field: row.field, value })}
              items={row.options}
            />
          </div>
        ))}
      </div>
    </section>
  );
}
