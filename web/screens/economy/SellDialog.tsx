// Puts one owned copy on the market, or sells it at once to the best buy order.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";

import type { InventoryItem } from "../../core/api";
import { errorText } from "../../core/errors";
import { queryKeys } from "../../core/queries";
import { marketItemQuery, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, LoadFailedState, Modal, ModalActions, toast } from "../../ui";
import { ItemIcon, RarityBadge } from "./ItemVisuals";
import { MoneyField } from "./MoneyField";
import { buyerPays, defaultFees, formatRub, formatRubInput, maxAmount, minPrice, readMoney, sellerNet } from "./money";
import { bestForeignOrder } from "./selling";

export interface SellDialogProps {
  item: InventoryItem;
  onClose: () => void;
}

export function SellDialog({ item, onClose }: SellDialogProps) {
  const api = AuthStore((s) => s.api);
  const client = useQueryClient();
  const marketQuery = useQuery(marketItemQuery(api, item.def.id));
  const { data: market, isError: marketFailed } = marketQuery;
  // The stand-in rates price a listing only while the record is on its way; after a failure the
  // rates are not known and nothing is priced.
  const feesUnknown = !market && marketFailed;
  const [priceText, setPriceText] = useState("");
  // The net amount as the player types it; null while the field shows the derived amount.
  const [netText, setNetText] = useState<string | null>(null);

  const list = useAction((price: number) => api.market.list(item.id, price), {
    onSuccess: async (result) => {
      toast.success(
        result.status === "sold" ? "Продано сразу по заявке покупателя" : "Выставлено на торговую площадку",
        `${item.def.name} · вы получите ${formatRub(result.seller_receives)}`,
      );
      // The copy leaves the inventory before the dialog goes.
      await client.invalidateQueries({ queryKey: queryKeys.inventory() });
      onClose();
    },
    onError: (error) => toast.error("Не удалось выставить", errorText(error)),
  });
  const sellNow = useAction((orderPrice: number) => api.market.sellNow(item.id, orderPrice), {
    onSuccess: (result) => {
      toast.success("Продано", `${item.def.name} за ${formatRub(result.price)}`);
      onClose();
    },
    onError: (error) => toast.error("Не удалось продать", errorText(error)),
  });
  const busy = list.busy || sellNow.busy;

  const platformPercent = market?.fees?.platform_percent ?? defaultFees.platform_percent;
  const gamePercent = market?.fees?.game_percent ?? defaultFees.game_percent;
  const price = readMoney(priceText).kopecks;
  const net = price !== null && !feesUnknown ? sellerNet(price, platformPercent, gamePercent) : 0;
  // Any price that leaves the seller something is listed; nothing while either field holds a text
  // that is no amount.
  const listable = net > 0 && (netText === null || readMoney(netText).problem === null);
  const cheapest = market?.listings?.[0]?.price;
  const bestOrder = market ? bestForeignOrder(market) : undefined;

  // A new buyer price puts the net field back to the amount it gives.
  function choosePrice(text: string) {
    setPriceText(text);
    setNetText(null);
  }

  function onNetChange(text: string) {
    setNetText(text);
    const wanted = readMoney(text).kopecks;
    if (wanted === null || wanted <= 0 || feesUnknown) return;
    const pays = buyerPays(wanted, platformPercent, gamePercent);
    // A price beyond what the platform takes stays as typed, and stays refused after the field is left.
    setPriceText(pays <= maxAmount ? formatRubInput(pays) : text);
  }

  return (
    <Modal
      title="Продать на торговой площадке"
      onClose={onClose}
      footer={
        <ModalActions
          onCancel={onClose}
          loading={busy}
          disabled={!listable}
          onClick={() => price !== null && list.run(price)}
        >
          {/* The price as the player typed it: what is sent is that very text read as an amount. */}
          {`Выставить за ${priceText === "" ? "…" : priceText} ₽`}
        </ModalActions>
      }
    >
      <div className="col">
        <div className="row">
          <ItemIcon def={item.def} size={72} />
          <div className="col gap-s dialog-item-text">
            <div className="dialog-item-name">{item.def.name}</div>
            {item.def.game ? <div className="small muted">{item.def.game.title}</div> : null}
            <div>
              <RarityBadge rarity={item.def.rarity} />
            </div>
          </div>
        </div>
        <div className="dialog-fields">
          <MoneyField
            label="Покупатель платит, ₽"
            placeholder="0,00"
            autoFocus
            value={priceText}
            onChange={choosePrice}
          />
          {feesUnknown ? (
            <LoadFailedState compact title="Не удалось загрузить комиссии" failed={marketQuery} />
          ) : (
            <MoneyField
              label="Вы получите, ₽"
              hint={`Комиссия площадки ${platformPercent}% и игры ${gamePercent}%`}
              placeholder="0,00"
              value={netText ?? (net === 0 ? "" : formatRubInput(net))}
              onChange={onNetChange}
              // A text that is no amount stays, with its reason, until it is put right.
              onBlur={() => setNetText((text) => (text !== null && readMoney(text).problem !== null ? text : null))}
            />
          )}
        </div>
        <div className="col gap-s small muted">
          <div>
            Самое дешёвое предложение сейчас:{" "}
            {cheapest !== undefined ? (
              <button
                type="button"
                className="link-btn"
                onClick={() => choosePrice(formatRubInput(Math.max(minPrice, cheapest - 1)))}
              >
                {formatRub(cheapest)}
              </button>
            ) : !market && marketFailed ? (
              // Not known is not "none".
              "не удалось узнать"
            ) : (
              "нет"
            )}
          </div>
          {bestOrder ? (
            <div className="row">
              <span>
                Лучшая заявка на покупку: <b>{formatRub(bestOrder.price)}</b>
              </span>
              <Button variant="green" size="sm" loading={busy} onClick={() => sellNow.run(bestOrder.price)}>
                Продать сразу
              </Button>
            </div>
          ) : null}
        </div>
      </div>
    </Modal>
  );
}
