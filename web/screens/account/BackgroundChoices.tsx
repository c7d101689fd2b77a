// The profile background: a choice applies at once, apart from the form, and the control follows
// the stored record.
import { useQuery, useQueryClient } from "@tanstack/react-query";

import type { User } from "../../core/api";
import { errorText } from "../../core/errors";
import { applyOwnUser, inventoryQuery, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { LoadFailedState, failedLoad, toast } from "../../ui";
import { FieldBlock } from "./FieldBlock";

export function BackgroundChoices({ user }: { user: User }) {
  const api = AuthStore((s) => s.api);
  const client = useQueryClient();
  const inventory = useQuery(inventoryQuery(api));
  const backgrounds = (inventory.data ?? []).filter((item) => item.def.type === "profile_background");

  const apply = async (itemId: string | null) => {
    if (itemId === null) await api.inventory.clearBackground();
    else await api.inventory.setBackground(itemId);
    return api.users.me();
  };
  // No busy state: a click on the active choice, or on another while one is on its way, sends again.
  const choose = useAction(apply, {
    overlap: true,
    onSuccess: (fresh) => applyOwnUser(fresh, client),
    onError: (error) => toast.error("Не удалось", errorText(error)),
  });

  return (
    <FieldBlock label="Фон профиля" hint="Фоны выпадают в играх и продаются на торговой площадке">
      <div className="row wrap">
        <BackgroundChoice name="Без фона" active={!user.profile_background_id} onClick={() => choose.run(null)} />
        {backgrounds.map((item) => (
          <BackgroundChoice
            key={item.id}
            name={item.def.name}
            picture={item.def.image_url || item.def.icon_url || null}
            active={user.profile_background_id === item.id}
            onClick={() => choose.run(item.id)}
          />
        ))}
      </div>
      {failedLoad(inventory) ? <LoadFailedState title="Не удалось загрузить фоны" failed={inventory} compact /> : null}
    </FieldBlock>
  );
}

function BackgroundChoice({
  name,
  picture,
  active,
  onClick,
}: {
  name: string;
  picture?: string | null;
  active: boolean;
  onClick: () => void;
}) {
  return (
    <button
      type="button"
      className={active ? "account-bg active" : "account-bg"}
      aria-pressed={active}
      onClick={onClick}
    >
      {picture ? <img src={picture} alt="" loading="lazy" /> : null}
      <span className="account-bg-name">{name}</span>
    </button>
  );
}
