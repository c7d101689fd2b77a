// One item definition on the market: buy the cheapest offer, buy orders, own offers and orders,
// and the price history. This file loads the item and runs the actions; the parts draw.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate, useParams } from "react-router";
import { ArrowLeft } from "lucide-react";

import { isNotFound } from "../../core/errors";
import { inventoryQuery, marketItemQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, EmptyState, LoadFailedState, LoadingState, failedLoad } from "../../ui";
import { BuyOrderDialog, PriceHistoryChart, SellDialog, canSell, useWallet, useWithdrawListing } from "../economy";
import { BuyBox } from "./BuyBox";
import { ItemHead } from "./ItemHead";
import { OrderBook } from "./OrderBook";
import { SellerOffers } from "./SellerOffers";
import { useBuyListing, useCancelOrder } from "./useMarketActions";
import "./market.css";

type OpenDialog = "order" | "sell" | null;

export function MarketItemScreen() {
  const id = useParams().id ?? "";
  const api = AuthStore((s) => s.api);
  const userId = AuthStore((s) => s.user?.id);
  const navigate = useNavigate();
  const itemQuery = useQuery({ ...marketItemQuery(api, id), enabled: id !== "" });
  const { data: inventory } = useQuery(inventoryQuery(api));
  const walletQuery = useWallet();
  // Only the latest purchase is marked: a second one takes the mark over, and the first one ending
  // later leaves it alone.
  const buy = useBuyListing(itemQuery.data?.name ?? "");
  const buying = buy.value?.id ?? null;
  const withdraw = useWithdrawListing("Лот снят");
  const cancelOrder = useCancelOrder();
  const [dialog, setDialog] = useState<OpenDialog>(null);

  if (id !== "" && itemQuery.isPending) return <LoadingState />;
  const item = itemQuery.data;
  if (!item && itemQuery.isError && !isNotFound(itemQuery.error)) {
    return (
      <div className="page">
        <LoadFailedState title="Не удалось загрузить предмет" failed={itemQuery} />
      </div>
    );
  }
  if (!item) {
    return (
      <div className="page">
        <EmptyState title="Предмет не найден" />
      </div>
    );
  }

  const ownIds = item.mine?.items ?? [];
  const cheapest = item.listings.find((l) => l.seller.id !== userId);
  // Only a copy the platform would take: one already listed or still locked would be refused.
  const ownCopy = inventory?.find((copy) => ownIds.includes(copy.id) && canSell(copy));
  // A wallet not known (asked for, or failed) is not known to be empty: the purchase is left to the
  // platform, which refuses what the balance does not cover.
  const walletFailed = failedLoad(walletQuery);
  const balance = walletQuery.data?.balance ?? null;

  return (
    <div className="page">
      <Button variant="ghost" icon={<ArrowLeft size={16} />} onClick={() => navigate("/market")}>
        Торговая площадка
      </Button>

      <ItemHead item={item}>
        <BuyBox
          item={item}
          cheapest={cheapest}
          balance={balance}
          walletFailed={walletFailed}
          buying={buying}
          ownCount={ownCopy ? ownIds.length : 0}
          onBuy={(l) => buy.run(l)}
          onOrder={() => setDialog("order")}
          onSell={() => setDialog("sell")}
        />
      </ItemHead>

      <div className="side-layout">
        <div className="col gap-l">
          <div className="card">
            <PriceHistoryChart history={item.history ?? []} />
          </div>
          <SellerOffers
            listings={item.listings}
            userId={userId}
            balance={balance}
            buying={buying}
            onBuy={(l) => buy.run(l)}
            onWithdraw={(l) => withdraw.run(l.id)}
          />
        </div>
        <OrderBook
          levels={item.buy_orders}
          ownOrders={item.mine?.orders ?? []}
          onCancel={(order) => cancelOrder.run(order.id)}
        />
      </div>

      {dialog === "order" ? <BuyOrderDialog item={item} onClose={() => setDialog(null)} /> : null}
      {dialog === "sell" && ownCopy ? <SellDialog item={ownCopy} onClose={() => setDialog(null)} /> : null}
    </div>
  );
}
