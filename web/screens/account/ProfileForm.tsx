// The fields of the profile tab that wait for "Сохранить": names, country, bio, favourite game
// and showcase items. `children` stand between the showcases and the button.
import { useState, type ReactNode } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";

import type { InventoryItem, User, UserChanges } from "../../core/api";
import { errorText } from "../../core/errors";
import { applyOwnUser, inventoryQuery, libraryQuery, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, Field, Input, LoadFailedState, Select, TextArea, failedLoad, toast } from "../../ui";
import { ItemTile } from "../economy";
import { countryName } from "../profile";
import { FieldBlock } from "./FieldBlock";
import { profileCountries, showcaseLimit } from "./names";

export function ProfileForm({ user, children }: { user: User; children?: ReactNode }) {
  const api = AuthStore((s) => s.api);
  const client = useQueryClient();

  // Taken from the record once; later changes of the record leave the form alone.
  const [initial] = useState(() => ({
    displayName: user.display_name,
    bio: user.bio ?? "",
    realName: user.real_name ?? "",
    country: user.country ?? "",
    favorite: user.showcase?.favorite_game ?? "",
    items: user.showcase?.items ?? [],
  }));
  const [displayName, setDisplayName] = useState(initial.displayName);
  const [bio, setBio] = useState(initial.bio);
  const [realName, setRealName] = useState(initial.realName);
  const [country, setCountry] = useState(initial.country);
  const [favorite, setFavorite] = useState(initial.favorite);
  const [selected, setSelected] = useState<readonly string[]>(initial.items);

  const library = useQuery(libraryQuery(api));
  const inventory = useQuery(inventoryQuery(api));
  const items: readonly InventoryItem[] = inventory.data ?? [];

  // Once the inventory is known, items that left it are no longer part of the showcase: they
  // could be neither seen nor removed here, and the server refuses items the player does not own.
  const owned = inventory.data ? new Set(inventory.data.map((item) => item.id)) : null;
  const showcase = owned ? selected.filter((id) => owned.has(id)) : selected;

  function toggleItem(id: string) {
    if (showcase.includes(id)) setSelected(showcase.filter((x) => x !== id));
    else if (showcase.length < showcaseLimit) setSelected([...showcase, id]);
  }

  const save = useAction((changes: UserChanges) => api.users.update(changes), {
    onSuccess: (fresh) => {
      applyOwnUser(fresh, client);
      toast.success("Профиль сохранён");
    },
    onError: (error) => toast.error("Не удалось сохранить", errorText(error)),
  });

  function saveProfile() {
    save.run({
      display_name: displayName,
      bio,
      real_name: realName,
      country,
      showcase: {
        favorite_game: favorite === "" ? null : favorite,
        items: [...showcase],
        achievements: AuthStore.getState().user?.showcase?.achievements ?? [],
      },
    });
  }

  const games = library.data ?? [];
  // A stored code outside the offered list stays a choice of its own, so the control shows
  // what a save sends back.
  const otherCountry =
    initial.country !== "" && !(profileCountries as readonly string[]).includes(initial.country)
      ? initial.country
      : null;

  return (
    <>
      <Field label="Отображаемое имя">
        <Input maxLength={40} value={displayName} onChange={(e) => setDisplayName(e.currentTarget.value)} />
      </Field>

      <div className="account-columns">
        <Field label="Настоящее имя" hint="Необязательно, видно в профиле">
          <Input maxLength={60} value={realName} onChange={(e) => setRealName(e.currentTarget.value)} />
        </Field>
        <Field label="Страна">
          <Select value={country} onChange={(e) => setCountry(e.currentTarget.value)}>
            <option value="">Не указывать</option>
            {profileCountries.map((code) => (
              <option key={code} value={code}>
                {countryName(code)}
              </option>
            ))}
            {otherCountry ? <option value={otherCountry}>{countryName(otherCountry)}</option> : null}
          </Select>
        </Field>
      </div>

      <Field label="О себе">
        <TextArea
          maxLength={500}
          placeholder="Пара слов о себе — видно в профиле"
          value={bio}
          onChange={(e) => setBio(e.currentTarget.value)}
        />
      </Field>

      <hr className="divider" />
      <h3>Витрины</h3>

      <Field label="Любимая игра" hint="Большая карточка вверху профиля">
        <Select value={favorite} onChange={(e) => setFavorite(e.currentTarget.value)}>
          <option value="">Не показывать</option>
          {games.map((game) => (
            <option key={game.slug} value={game.slug}>
              {game.title}
            </option>
          ))}
        </Select>
      </Field>
      {failedLoad(library) ? (
        <LoadFailedState title="Не удалось загрузить библиотеку" failed={library} compact />
      ) : null}

      <FieldBlock
        label={`Витрина предметов · ${showcase.length}/${showcaseLimit}`}
        hint="Нажмите на предметы, которые хотите показать"
      >
        {failedLoad(inventory) ? (
          <LoadFailedState title="Не удалось загрузить инвентарь" failed={inventory} compact />
        ) : items.length > 0 ? (
          <div className="item-grid compact">
            {items.map((item) => (
              <ItemTile
                key={item.id}
                def={item.def}
                active={showcase.includes(item.id)}
                onClick={() => toggleItem(item.id)}
              />
            ))}
          </div>
        ) : (
          <div className="faint small">В инвентаре пока нет предметов.</div>
        )}
      </FieldBlock>

      {children}

      <div className="row">
        <Button variant="primary" loading={save.busy} onClick={saveProfile}>
          Сохранить
        </Button>
      </div>
    </>
  );
}
