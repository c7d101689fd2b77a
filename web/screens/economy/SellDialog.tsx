// Puts one owned copy on the market, or sells it at once to the best buy order.
import { useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";

import type { InventoryItem } from "../../core/api";
import { errorText } from "../../core/errors";
import { queryKeys } from "../../core/queries";
import { marketItemQuery, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, Field, Input, Modal, toast } from "../../ui";
import { ItemIcon, RarityBadge } from "./ItemVisuals";
import {
  buyerPays,
  defaultFees,
  formatRub,
  formatRubInput,
  isMoneyText,
  maxAmount,
  minPrice,
  parseRub,
  sellerNet,
  tooLargeText,
} from "./money";
import { bestForeignOrder } from "./selling";

export interface SellDialogProps {
  item: InventoryItem;
  onClose: () => void;
}

export function SellDialog({ item, onClose }: SellDialogProps) {
  const api = AuthStore((s) => s.api);
  const client = useQueryClient();
  const { data: market, isError: marketFailed } = useQuery(marketItemQuery(api, item.def.id));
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
  const price = parseRub(priceText || "0");
  // Refused here, before anything is sent: the platform would refuse it anyway.
  const tooLarge = price > maxAmount;
  const net = Number.isFinite(price) && !tooLarge ? sellerNet(price, platformPercent, gamePercent) : 0;
  const cheapest = market?.listings?.[0]?.price;
  const bestOrder = market ? bestForeignOrder(market) : undefined;

  function onNetChange(text: string) {
    if (!isMoneyText(text)) return;
    setNetText(text);
    const wanted = parseRub(text || "0");
    if (!Number.isFinite(wanted) || wanted <= 0) return;
    const pays = buyerPays(wanted, platformPercent, gamePercent);
    // A price beyond what the platform takes stays as typed, and stays refused after the field is left.
    setPriceText(pays <= maxAmount ? formatRubInput(pays) : text);
  }

  return (
    <Modal
      title="Продать на торговой площадке"
      onClose={onClose}
      footer={
        <>
          <Button onClick={onClose}>Отмена</Button>
          <Button variant="primary" loading={busy} disabled={net === 0} onClick={() => list.run(price)}>
            Выставить за {priceText === "" || tooLarge ? "…" : formatRubInput(price)} ₽
          </Button>
        </>
      }
    >
      <div className="col">
        <div className="row">
          <ItemIcon def={item.def} size={72} />
          <div className="col gap-s">
            <div style={{ fontSize: 17, fontWeight: 700 }}>{item.def.name}</div>
            {item.def.game ? <div className="small muted">{item.def.game.title}</div> : null}
            <div>
              <RarityBadge rarity={item.def.rarity} />
            </div>
          </div>
        </div>
        <div className="dialog-fields">
          <Field label="Покупатель платит, ₽" error={tooLarge ? tooLargeText : undefined}>
            <Input
              inputMode="decimal"
              placeholder="0,00"
              autoFocus
              value={priceText}
              aria-invalid={tooLarge || undefined}
              onChange={(e) => {
                if (isMoneyText(e.target.value)) setPriceText(e.target.value);
              }}
            />
          </Field>
          <Field label="Вы получите, ₽" hint={`Комиссия площадки ${platformPercent}% и игры ${gamePercent}%`}>
            <Input
              inputMode="decimal"
              placeholder="0,00"
              value={netText ?? (net === 0 ? "" : formatRubInput(net))}
              onChange={(e) => onNetChange(e.target.value)}
              onBlur={() => setNetText(null)}
            />
          </Field>
        </div>
        <div className="col gap-s small muted">
          <div>
            Самое дешёвое предложение сейчас:{" "}
            {cheapest !== undefined ? (
              <button
                type="button"
                className="link-btn"
                onClick={() => setPriceText(formatRubInput(Math.max(minPrice, cheapest - 1)))}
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
