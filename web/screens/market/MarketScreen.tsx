// Browsing the market: wallet tile, search, game, rarity and sort filters, and the item grid.
import { useState, type KeyboardEvent } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate } from "react-router";
import { Search, ShoppingBag, Store, Tag } from "lucide-react";

import type { MarketEntry, MarketSort } from "../../core/api";
import { gamesQuery, marketItemsQuery, marketMyQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, ChipGroup, EmptyState, LoadFailedState, LoadingState, Select } from "../../ui";
import { ItemTile, formatRub, rarities, useWallet } from "../economy";
import "./market.css";

export const marketSorts: ReadonlyArray<{ value: MarketSort; label: string }> = [
  { value: "popular", label: "Популярные" },
  { value: "price_asc", label: "Сначала дешёвые" },
  { value: "price_desc", label: "Сначала дорогие" },
  { value: "newest", label: "Новые" },
  { value: "name", label: "По названию" },
];

function EntryFooter({ entry }: { entry: MarketEntry }) {
  if (entry.lowest_price === null || entry.lowest_price === undefined) {
    return <div className="small faint">Нет предложений</div>;
  }
  return (
    <div className="small">
      <span className="faint">от </span>
      <b>{formatRub(entry.lowest_price)}</b>
      <span className="faint">{` · ${entry.listings} шт.`}</span>
    </div>
  );
}

export function MarketScreen() {
  const api = AuthStore((s) => s.api);
  const navigate = useNavigate();
  const [text, setText] = useState("");
  const [game, setGame] = useState("all");
  const [rarity, setRarity] = useState("");
  const [sort, setSort] = useState<MarketSort>("popular");

  const items = useQuery(marketItemsQuery(api, { text, game, rarity, sort }));
  const games = useQuery(gamesQuery(api));
  const my = useQuery(marketMyQuery(api));
  const { data: wallet, isError: walletFailed } = useWallet();

  const ownCount = my.data ? my.data.listings.length + my.data.orders.length : 0;
  const filtered = text !== "" || rarity !== "" || game !== "all";
  const entries = items.data?.items ?? [];

  const openWallet = () => navigate("/wallet");
  const onWalletKey = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    openWallet();
  };

  let results;
  if (items.isPending) {
    results = <LoadingState />;
  } else if (items.isError && !items.data) {
    results = <LoadFailedState title="Не удалось загрузить площадку" failed={items} />;
  } else if (entries.length > 0) {
    results = (
      <div className="item-grid stagger">
        {entries.map((entry) => (
          <ItemTile
            key={entry.id}
            def={entry}
            footer={<EntryFooter entry={entry} />}
            onClick={() => navigate(`/market/item/${encodeURIComponent(entry.id)}`)}
          />
        ))}
      </div>
    );
  } else {
    results = filtered ? (
      <EmptyState icon={<Store size={36} />} title="Ничего не нашлось">
        Попробуйте изменить фильтры.
      </EmptyState>
    ) : (
      <EmptyState icon={<Store size={36} />} title="Площадка пока пуста">
        Как только в играх появятся предметы, их можно будет продавать здесь.
      </EmptyState>
    );
  }

  return (
    <div className="page">
      <div className="page-head between">
        <div>
          <h1>Торговая площадка</h1>
          <p className="muted">Покупайте и продавайте предметы из игр студии другим игрокам</p>
        </div>
        <div className="row">
          <Button icon={<Tag size={16} />} onClick={() => navigate("/market/my")}>
            Мои лоты и заявки
            {ownCount > 0 ? <span className="badge accent">{ownCount}</span> : null}
          </Button>
          <Button variant="primary" icon={<ShoppingBag size={16} />} onClick={() => navigate("/inventory")}>
            Продать предметы
          </Button>
        </div>
      </div>

      <div className="market-tiles">
        <div className="market-tile link" role="button" tabIndex={0} onClick={openWallet} onKeyDown={onWalletKey}>
          <div className="eyebrow">Кошелёк</div>
          {/* The tile leads to the wallet, which asks again; a balance not known is no balance of 0. */}
          {!wallet && walletFailed ? (
            <div className="small muted" role="alert">
              Не удалось загрузить баланс
            </div>
          ) : (
            <div className="big">{wallet ? formatRub(wallet.balance) : "…"}</div>
          )}
          {wallet && wallet.held > 0 ? (
            <div className="small faint">{`ещё ${formatRub(wallet.held)} в заявках`}</div>
          ) : null}
        </div>
        <div className="market-tile">
          <div className="eyebrow">Как это работает</div>
          <p className="small muted">
            Предметы выпадают в играх. Продавайте лишние и покупайте нужные — деньги от продаж приходят в кошелёк
            Pelmoran.
          </p>
        </div>
        <div className="market-tile wide">
          <div className="eyebrow">Поиск</div>
          <div className="market-search">
            <Search size={16} />
            <input
              className="search-input"
              placeholder="Название предмета или игры"
              aria-label="Поиск"
              value={text}
              onChange={(e) => setText(e.target.value)}
            />
          </div>
        </div>
      </div>

      <div className="market-filters">
        <ChipGroup
          value={game}
          onChange={setGame}
          items={[
            { value: "all", label: "Все игры" },
            ...(games.data ?? []).map((g) => ({ value: g.slug, label: g.title })),
          ]}
        />
        <div className="row">
          <Select
            aria-label="Редкость"
            style={{ width: 170 }}
            value={rarity}
            onChange={(e) => setRarity(e.target.value)}
          >
            <option value="">Любая редкость</option>
            {rarities.map((r) => (
              <option key={r.key} value={r.key}>
                {r.label}
              </option>
            ))}
          </Select>
          <Select
            aria-label="Сортировка"
            style={{ width: 190 }}
            value={sort}
            onChange={(e) => setSort(e.target.value as MarketSort)}
          >
            {marketSorts.map((s) => (
              <option key={s.value} value={s.value}>
                {s.label}
              </option>
            ))}
          </Select>
        </div>
      </div>

      {results}
    </div>
  );
}
