// What others see: name, avatar, bio, country, showcases and the profile background.
import { useRef, useState, type ChangeEvent, type ReactNode } from "react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { ExternalLink, Upload } from "lucide-react";

import type { InventoryItem, User, UserChanges } from "../../core/api";
import { errorText } from "../../core/errors";
import { IMAGE_MAX_BYTES, checkImageFile, formatDate, imageFileHint } from "../../core/format";
import { applyOwnUser, inventoryQuery, libraryQuery, limitsQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, Button, Field, Input, Select, TextArea, toast } from "../../ui";
import { ItemTile } from "../economy";
import { countryName } from "../profile";
import { profileCountries, showcaseLimit } from "./names";

// A labelled block around controls that are not one form control (a label element would hand
// its clicks to the first button inside).
function Block({ label, hint, children }: { label: string; hint: string; children: ReactNode }) {
  return (
    <div className="field">
      <span className="field-label">{label}</span>
      {children}
      <span className="field-hint">{hint}</span>
    </div>
  );
}

export function AccountProfileTab() {
  const user = AuthStore((s) => s.user);
  if (!user) return null;
  return <ProfileForm user={user} />;
}

function ProfileForm({ user }: { user: User }) {
  const api = AuthStore((s) => s.api);
  const client = useQueryClient();
  const navigate = useNavigate();
  const fileInput = useRef<HTMLInputElement>(null);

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

  const limits = useQuery(limitsQuery(api));
  const library = useQuery(libraryQuery(api));
  const inventory = useQuery(inventoryQuery(api));

  const announced = limits.data?.image_bytes;
  const imageLimit = typeof announced === "number" && announced > 0 ? announced : IMAGE_MAX_BYTES;
  const items: readonly InventoryItem[] = inventory.data ?? [];
  const backgrounds = items.filter((item) => item.def.type === "profile_background");

  // Once the inventory is known, items that left it are no longer part of the showcase: they
  // could be neither seen nor removed here, and the server refuses items the player does not own.
  const owned = inventory.data ? new Set(inventory.data.map((item) => item.id)) : null;
  const showcase = owned ? selected.filter((id) => owned.has(id)) : selected;

  function toggleItem(id: string) {
    if (showcase.includes(id)) setSelected(showcase.filter((x) => x !== id));
    else if (showcase.length < showcaseLimit) setSelected([...showcase, id]);
  }

  const upload = useMutation({
    mutationFn: (file: File) => api.users.uploadAvatar(file),
    onSuccess: (fresh) => {
      applyOwnUser(fresh, client);
      toast.success("Аватар обновлён");
    },
    onError: (error) => toast.error("Аватар не загружен", errorText(error)),
  });

  const background = useMutation({
    mutationFn: async (itemId: string | null) => {
      if (itemId === null) await api.inventory.clearBackground();
      else await api.inventory.setBackground(itemId);
      return api.users.me();
    },
    onSuccess: (fresh) => applyOwnUser(fresh, client),
    onError: (error) => toast.error("Не удалось", errorText(error)),
  });

  const save = useMutation({
    mutationFn: (changes: UserChanges) => api.users.update(changes),
    onSuccess: (fresh) => {
      applyOwnUser(fresh, client);
      toast.success("Профиль сохранён");
    },
    onError: (error) => toast.error("Не удалось сохранить", errorText(error)),
  });

  function uploadAvatar(e: ChangeEvent<HTMLInputElement>) {
    const input = e.currentTarget;
    const file = input.files?.[0];
    // Reset, so that choosing the same file again starts another upload.
    input.value = "";
    if (!file) return;
    const problem = checkImageFile(file, imageLimit);
    if (problem) {
      toast.error(problem.title, problem.text);
      return;
    }
    upload.mutate(file);
  }

  function saveProfile() {
    save.mutate({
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
    <section className="card col gap-l">
      <div className="row">
        <Avatar name={user.display_name} src={user.avatar_url} size={80} />
        <div className="col gap-s grow">
          <div className="account-name ellipsis">{user.display_name}</div>
          <div className="muted small">
            @{user.username} · {user.email} · с нами с {formatDate(user.created_at)}
          </div>
          <div className="row gap-s">
            <Button size="sm" icon={<Upload size={16} />} loading={upload.isPending} onClick={() => fileInput.current?.click()}>
              Сменить аватар
            </Button>
            <Button
              size="sm"
              variant="ghost"
              icon={<ExternalLink size={16} />}
              onClick={() => navigate(`/u/${encodeURIComponent(user.username)}`)}
            >
              Как видят другие
            </Button>
            <input
              ref={fileInput}
              type="file"
              accept="image/png,image/jpeg,image/webp"
              hidden
              data-testid="avatar-file"
              onChange={uploadAvatar}
            />
          </div>
          <div className="dim small">{imageFileHint(imageLimit)}</div>
        </div>
      </div>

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

      <Block
        label={`Витрина предметов · ${showcase.length}/${showcaseLimit}`}
        hint="Нажмите на предметы, которые хотите показать"
      >
        {items.length > 0 ? (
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
      </Block>

      <Block label="Фон профиля" hint="Фоны выпадают в играх и продаются на торговой площадке">
        <div className="row wrap">
          <BackgroundChoice
            name="Без фона"
            active={!user.profile_background_id}
            onClick={() => background.mutate(null)}
          />
          {backgrounds.map((item) => (
            <BackgroundChoice
              key={item.id}
              name={item.def.name}
              picture={item.def.image_url || item.def.icon_url || null}
              active={user.profile_background_id === item.id}
              onClick={() => background.mutate(item.id)}
            />
          ))}
        </div>
      </Block>

      <div className="row">
        <Button variant="primary" loading={save.isPending} onClick={saveProfile}>
          Сохранить
        </Button>
      </div>
    </section>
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
