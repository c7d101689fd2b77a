// One item definition on the market: buy the cheapest offer, buy orders, own offers and orders,
// and the price history.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Link, useNavigate, useParams } from "react-router";
import { ArrowLeft, Gavel, Tag } from "lucide-react";

import type { Listing, MarketItem } from "../../core/api";
import { formatRelative } from "../../core/format";
import { inventoryQuery, marketItemQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, Button, EmptyState, LoadingState } from "../../ui";
import {
  BuyOrderDialog,
  ItemIcon,
  PriceHistoryChart,
  RarityBadge,
  SellDialog,
  canSell,
  formatRub,
  itemTypeLabel,
  useWallet,
} from "../economy";
import { useBuyListing, useCancelOrder, useWithdrawListing } from "./useMarketActions";
import "./market.css";

type OpenDialog = "order" | "sell" | null;

export function MarketItemScreen() {
  const id = useParams().id ?? "";
  const api = AuthStore((s) => s.api);
  const userId = AuthStore((s) => s.user?.id);
  const navigate = useNavigate();
  const itemQuery = useQuery({ ...marketItemQuery(api, id), enabled: id !== "" });
  const { data: inventory } = useQuery(inventoryQuery(api));
  const { data: wallet } = useWallet();
  // Only the latest purchase is marked: a second one takes the mark over, and the first one ending
  // later leaves it alone.
  const buy = useBuyListing(itemQuery.data?.name ?? "");
  const buying = buy.isPending ? buy.variables.id : null;
  const withdraw = useWithdrawListing("Лот снят", true);
  const cancelOrder = useCancelOrder();
  const [dialog, setDialog] = useState<OpenDialog>(null);

  if (id !== "" && itemQuery.isPending) return <LoadingState />;
  const item = itemQuery.data;
  if (!item) {
    return (
      <div className="page">
        <EmptyState title="Предмет не найден" />
      </div>
    );
  }

  const ownIds = item.mine?.items ?? [];
  const ownOrders = item.mine?.orders ?? [];
  const cheapest = item.listings.find((l) => l.seller.id !== userId);
  // Only a copy the platform would take: one already listed or still locked would be refused.
  const ownCopy = inventory?.find((copy) => ownIds.includes(copy.id) && canSell(copy));
  const balance = wallet?.balance ?? 0;

  return (
    <div className="page">
      <Button variant="ghost" icon={<ArrowLeft size={16} />} onClick={() => navigate("/market")}>
        Торговая площадка
      </Button>

      <div className="card market-head">
        <ItemIcon def={item} size={180} />
        <div className="col grow">
          <div className="row wrap gap-s">
            <RarityBadge rarity={item.rarity} />
            <span className="badge">{itemTypeLabel(item.type)}</span>
            {(item.tags ?? []).map((tag) => (
              <span key={tag} className="badge">
                {tag}
              </span>
            ))}
          </div>
          <h1>{item.name}</h1>
          {item.game ? (
            <div>
              <button type="button" className="link-btn" onClick={() => navigate(`/games/${item.game!.slug}`)}>
                {item.game.title}
              </button>
            </div>
          ) : null}
          {item.description ? <p className="muted market-description">{item.description}</p> : null}
          <div className="small faint">
            {`${item.tradable ? "Можно обменивать" : "Нельзя обменивать"} · ${
              item.marketable ? "можно продавать" : "нельзя продавать"
            }`}
          </div>
        </div>
        <BuyBox
          item={item}
          cheapest={cheapest}
          balance={balance}
          buying={buying}
          ownCount={ownCopy ? ownIds.length : 0}
          onBuy={(l) => buy.mutate(l)}
          onOrder={() => setDialog("order")}
          onSell={() => setDialog("sell")}
        />
      </div>

      <div className="side-layout">
        <div className="col gap-l">
          <div className="card">
            <PriceHistoryChart history={item.history ?? []} />
          </div>
          <div className="card flat">
            <div className="row between" style={{ padding: "16px 20px" }}>
              <h3>Предложения продавцов</h3>
              <span className="small faint">самые дешёвые сверху</span>
            </div>
            {item.listings.length === 0 ? (
              <p className="muted" style={{ padding: "0 20px 20px" }}>
                Сейчас никто не продаёт этот предмет.
              </p>
            ) : (
              <table className="table market-table">
                <thead>
                  <tr>
                    <th>Продавец</th>
                    <th>Выставлен</th>
                    <th className="num-cell">Цена</th>
                    <th />
                  </tr>
                </thead>
                <tbody>
                  {item.listings.map((l) => (
                    <tr key={l.id}>
                      <td>
                        <Link className="row gap-s" to={`/u/${encodeURIComponent(l.seller.username)}`}>
                          <Avatar name={l.seller.display_name} src={l.seller.avatar_url} size={26} />
                          {l.seller.display_name}
                        </Link>
                      </td>
                      <td className="small faint">{formatRelative(l.created_at)}</td>
                      <td className="num-cell">
                        <b>{formatRub(l.price)}</b>
                      </td>
                      <td className="num-cell">
                        {l.seller.id === userId ? (
                          <Button variant="ghost" size="sm" onClick={() => withdraw.mutate(l.id)}>
                            Снять
                          </Button>
                        ) : (
                          <Button
                            variant="primary"
                            size="sm"
                            loading={buying === l.id}
                            disabled={balance < l.price}
                            onClick={() => buy.mutate(l)}
                          >
                            Купить
                          </Button>
                        )}
                      </td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </div>
        </div>

        <div className="col gap-l">
          <div className="card col">
            <h3>Заявки на покупку</h3>
            {item.buy_orders.length === 0 ? (
              <p className="small muted">Заявок пока нет.</p>
            ) : (
              <table className="table small market-table">
                <thead>
                  <tr>
                    <th>Цена</th>
                    <th className="num-cell">Количество</th>
                  </tr>
                </thead>
                <tbody>
                  {item.buy_orders.map((level) => (
                    <tr key={level.price}>
                      <td>{formatRub(level.price)}</td>
                      <td className="num-cell">{level.quantity}</td>
                    </tr>
                  ))}
                </tbody>
              </table>
            )}
          </div>
          {ownOrders.length > 0 ? (
            <div className="card col">
              <h3>Мои заявки</h3>
              {ownOrders.map((order) => (
                <div key={order.id} className="row between" data-testid="own-order">
                  <span>{`${formatRub(order.price)} × ${order.quantity - order.filled}`}</span>
                  <Button variant="ghost" size="sm" onClick={() => cancelOrder.mutate(order.id)}>
                    Отменить
                  </Button>
                </div>
              ))}
            </div>
          ) : null}
        </div>
      </div>

      {dialog === "order" ? <BuyOrderDialog item={item} onClose={() => setDialog(null)} /> : null}
      {dialog === "sell" && ownCopy ? <SellDialog item={ownCopy} onClose={() => setDialog(null)} /> : null}
    </div>
  );
}

interface BuyBoxProps {
  item: MarketItem;
  cheapest: Listing | undefined;
  balance: number;
  buying: string | null;
  // Own copies on offer to sell; 0 hides the sell button.
  ownCount: number;
  onBuy: (listing: Listing) => void;
  onOrder: () => void;
  onSell: () => void;
}

function BuyBox({ item, cheapest, balance, buying, ownCount, onBuy, onOrder, onSell }: BuyBoxProps) {
  return (
    <div className="buy-box col">
      <div className="eyebrow">{item.listings_count ? `${item.listings_count} в продаже` : "Нет в продаже"}</div>
      {cheapest ? (
        <>
          <div className="big">{formatRub(cheapest.price)}</div>
          <Button
            variant="primary"
            size="lg"
            block
            loading={buying === cheapest.id}
            disabled={balance < cheapest.price}
            onClick={() => onBuy(cheapest)}
          >
            Купить
          </Button>
        </>
      ) : (
        <p className="small muted">Создайте заявку — купится, когда появится</p>
      )}
      <Button block icon={<Gavel size={16} />} onClick={onOrder}>
        Заявка на покупку
      </Button>
      {ownCount > 0 ? (
        <Button variant="green" block icon={<Tag size={16} />} onClick={onSell}>
          {`Продать свой (${ownCount})`}
        </Button>
      ) : null}
    </div>
  );
}
