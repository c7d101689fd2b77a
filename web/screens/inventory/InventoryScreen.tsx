// A player's items, grouped by definition, with a side panel for the selected group. The own
// inventory sells, withdraws and sets the profile background; another player's is read-only.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useNavigate, useParams } from "react-router";
import { ArrowLeftRight, Backpack, ExternalLink, Image, Lock, Tag, X } from "lucide-react";

import type { InventoryItem } from "../../core/api";
import { errorText, isForbidden, isNotFound } from "../../core/errors";
import { formatDate } from "../../core/format";
import { applyOwnUser, inventoryQuery, marketItemQuery, useAction, userInventoryQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, ChipGroup, EmptyState, LoadFailedState, LoadingState, toast } from "../../ui";
import {
  ItemIcon,
  ItemTile,
  RarityBadge,
  SellDialog,
  canSell,
  formatRub,
  itemTypeLabel,
  useWithdrawListing,
} from "../economy";
import { groupItems, inventoryGames, type ItemGroup } from "./groups";
import "./inventory.css";

const ALL = "all";

export function InventoryScreen() {
  const { username } = useParams<{ username?: string }>();
  const me = AuthStore((s) => s.user);
  const own = !username || (me !== null && username.toLowerCase() === me.username.toLowerCase());
  // Keyed by whose inventory it is, so the game, the selection and the sale start afresh when
  // the route moves to another player.
  return own ? <InventoryView key="" /> : <InventoryView key={username} username={username} />;
}

function InventoryView({ username }: { username?: string }) {
  const api = AuthStore((s) => s.api);
  const navigate = useNavigate();
  const own = username === undefined;

  const inventory = useQuery({ ...(own ? inventoryQuery(api) : userInventoryQuery(api, username)), retry: false });

  const [game, setGame] = useState<string>(ALL);
  const [selected, setSelected] = useState<string | null>(null);
  const [selling, setSelling] = useState<InventoryItem | null>(null);

  if (inventory.isPending) {
    return (
      <div className="page">
        <LoadingState />
      </div>
    );
  }
  // The platform refusing another player's hidden inventory (or naming no such player) is an answer,
  // not a failure; the player's own inventory is never hidden from them.
  const hidden = !own && (isForbidden(inventory.error) || isNotFound(inventory.error));
  if (inventory.isError && !hidden) {
    return (
      <div className="page">
        <LoadFailedState title="Не удалось загрузить инвентарь" failed={inventory} />
      </div>
    );
  }
  if (inventory.isError) {
    return (
      <div className="page">
        <EmptyState icon={<Lock size={36} />} title="Инвентарь скрыт">
          Владелец ограничил доступ к инвентарю в настройках приватности.
        </EmptyState>
      </div>
    );
  }

  const items = inventory.data;
  const games = inventoryGames(items);
  const kept = game === ALL ? items : items.filter((item) => item.def.game?.slug === game);
  const groups = groupItems(kept);
  const group = selected === null ? undefined : groups.find((g) => g.key === selected);

  return (
    <div className="page inventory-page">
      <div className="page-head">
        <div className="grow">
          <h1>{own ? "Инвентарь" : `Инвентарь ${username}`}</h1>
          <div className="muted">
            {items.length} {own ? "предметов из игр студии" : "предметов"}
          </div>
        </div>
        {own ? (
          <div className="row gap-s">
            <Button icon={<ArrowLeftRight size={16} />} onClick={() => navigate("/trades")}>
              Обмены
            </Button>
            <Button variant="primary" icon={<Tag size={16} />} onClick={() => navigate("/market")}>
              Торговая площадка
            </Button>
          </div>
        ) : (
          <Button
            variant="primary"
            icon={<ArrowLeftRight size={16} />}
            onClick={() => navigate(`/trades/new/${encodeURIComponent(username)}`)}
          >
            Предложить обмен
          </Button>
        )}
      </div>

      {games.length > 1 ? (
        <ChipGroup
          className="inventory-games"
          value={game}
          onChange={setGame}
          items={[{ value: ALL, label: "Все игры" }, ...games.map((g) => ({ value: g.slug, label: g.title }))]}
        />
      ) : null}

      {groups.length === 0 ? (
        own ? (
          <EmptyState icon={<Backpack size={36} />} title="Инвентарь пуст">
            Предметы выпадают во время игры и покупаются на торговой площадке.
          </EmptyState>
        ) : (
          <EmptyState icon={<Backpack size={36} />} title="Здесь пока пусто" />
        )
      ) : (
        <div className={group ? "side-layout" : undefined}>
          <div className="item-grid">
            {groups.map((g) => (
              <ItemTile
                key={g.key}
                def={g.items[0].def}
                count={g.items.length}
                active={g.key === selected}
                badge={
                  g.items.every((item) => item.listing_id) ? <span className="badge accent">В продаже</span> : undefined
                }
                onClick={() => setSelected(g.key === selected ? null : g.key)}
              />
            ))}
          </div>
          {group ? (
            <ItemPanel key={group.key} group={group} own={own} onClose={() => setSelected(null)} onSell={setSelling} />
          ) : null}
        </div>
      )}

      {selling ? <SellDialog item={selling} onClose={() => setSelling(null)} /> : null}
    </div>
  );
}

interface ItemPanelProps {
  group: ItemGroup;
  own: boolean;
  onClose: () => void;
  onSell: (item: InventoryItem) => void;
}

function ItemPanel({ group, own, onClose, onSell }: ItemPanelProps) {
  const api = AuthStore((s) => s.api);
  const backgroundId = AuthStore((s) => s.user?.profile_background_id ?? null);
  const queryClient = useQueryClient();
  const navigate = useNavigate();

  const first = group.items[0];
  const def = first.def;
  // The lowest price is only worth asking for an item the market trades.
  const market = useQuery({ ...marketItemQuery(api, def.id), enabled: def.marketable, retry: false });
  const cheapest = def.marketable ? market.data?.listings?.[0] : undefined;

  const sellable = group.items.find(canSell);
  const listed = group.items.find((item) => item.listing_id);

  const withdraw = useWithdrawListing("Снято с продажи");

  const setBackground = async (itemId: string) => {
    await api.inventory.setBackground(itemId);
    return api.users.me();
  };
  const makeBackground = useAction(setBackground, {
    onSuccess: (fresh) => {
      applyOwnUser(fresh, queryClient);
      toast.success("Фон профиля установлен", def.name);
    },
    onError: (e) => toast.error("Не удалось", errorText(e)),
  });

  const isBackground = backgroundId !== null && backgroundId === first.id;

  return (
    <aside className="side-panel card col inventory-panel" aria-label={def.name}>
      <div className="row between">
        <RarityBadge rarity={def.rarity} />
        <Button variant="ghost" size="sm" icon={<X size={16} />} aria-label="Закрыть" onClick={onClose} />
      </div>
      <div className="inventory-panel-icon">
        <ItemIcon def={def} size={160} />
      </div>
      <div className="col gap-s">
        <h2>{def.name}</h2>
        <div className="small muted">
          {def.game?.title ?? ""} · {itemTypeLabel(def.type)}
          {group.items.length > 1 ? ` · ${group.items.length} шт.` : null}
        </div>
        {def.description ? <p className="small muted">{def.description}</p> : null}
        <div className="small faint">Получен {formatDate(first.acquired_at)}</div>
        {cheapest ? (
          <div className="small">
            На площадке от <b>{formatRub(cheapest.price)}</b>
          </div>
        ) : null}
      </div>
      {own ? (
        <div className="col gap-s">
          {sellable ? (
            <Button variant="primary" block icon={<Tag size={16} />} onClick={() => onSell(sellable)}>
              Продать на площадке
            </Button>
          ) : null}
          {listed?.listing_id ? (
            <Button block loading={withdraw.busy} onClick={() => withdraw.run(listed.listing_id as string)}>
              Снять с продажи
            </Button>
          ) : null}
          {def.type === "profile_background" ? (
            <Button
              block
              icon={<Image size={16} />}
              disabled={isBackground}
              loading={makeBackground.busy}
              onClick={() => makeBackground.run(first.id)}
            >
              {isBackground ? "Это фон вашего профиля" : "Сделать фоном профиля"}
            </Button>
          ) : null}
          {def.marketable ? (
            <Button
              variant="ghost"
              block
              icon={<ExternalLink size={16} />}
              onClick={() => navigate(`/market/item/${encodeURIComponent(def.id)}`)}
            >
              Открыть на площадке
            </Button>
          ) : null}
          {!def.tradable ? <div className="small faint">Этот предмет нельзя обменивать.</div> : null}
          {def.type === "consumable" ? <div className="small faint">Используется в игре.</div> : null}
        </div>
      ) : null}
    </aside>
  );
}
