// A new trade offer to a friend: what the player gives, what they ask for, and a message.
import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { useNavigate, useParams } from "react-router";
import { ArrowLeft, ArrowLeftRight, Lock, Send } from "lucide-react";

import type { Friend, TradeOffer } from "../../core/api";
import { errorText, isForbidden } from "../../core/errors";
import { friendsQuery, inventoryQuery, useAction, userInventoryQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Button, EmptyState, Field, Input, LoadFailedState, LoadingState, Select, failedLoad, toast } from "../../ui";
import { TradeItemPicker } from "./TradeItemPicker";
import "./trades.css";

const MESSAGE_MAX = 300;

function toggled(set: ReadonlySet<string>, id: string): Set<string> {
  const next = new Set(set);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  return next;
}

const nothing: ReadonlySet<string> = new Set();

export function NewTradeScreen() {
  const { username } = useParams<{ username?: string }>();
  const api = AuthStore((s) => s.api);
  const navigate = useNavigate();

  const friends = useQuery(friendsQuery(api));
  const ownInventory = useQuery(inventoryQuery(api));

  const friendList = friends.data ?? [];
  const wanted = username?.toLowerCase();
  const partner = wanted === undefined ? undefined : friendList.find((f) => f.username.toLowerCase() === wanted);

  const partnerInventory = useQuery({
    ...userInventoryQuery(api, partner?.username ?? ""),
    enabled: partner !== undefined,
  });

  const [ownPicks, setOwnPicks] = useState<ReadonlySet<string>>(nothing);
  // The partner picks belong to one partner: copies of another player cannot be asked from a new one.
  const [partnerPicksOf, setPartnerPicksOf] = useState<{ partner: string; ids: ReadonlySet<string> } | null>(null);
  const [message, setMessage] = useState("");
  const send = useAction(({ offer }: { offer: TradeOffer; to: Friend }) => api.trades.create(offer), {
    onSuccess: (_sent, { to }) => {
      toast.success("Предложение отправлено", `${to.display_name} увидит его сразу`);
      navigate("/trades");
    },
    onError: (e) => toast.error("Не удалось отправить", errorText(e)),
  });

  const partnerPicks = partner && partnerPicksOf?.partner === partner.id ? partnerPicksOf.ids : nothing;

  if (friends.isPending) {
    return (
      <div className="page">
        <LoadingState />
      </div>
    );
  }

  const back = (
    <Button variant="ghost" icon={<ArrowLeft size={16} />} onClick={() => navigate("/trades")}>
      Обмены
    </Button>
  );

  // Without the friends list there is nobody to offer to, and no telling who is a friend.
  if (!friends.data) {
    return (
      <div className="page new-trade-page">
        {back}
        <LoadFailedState title="Не удалось загрузить друзей" failed={friends} />
      </div>
    );
  }

  function sendOffer() {
    if (!partner) return;
    send.run({
      offer: { to_user_id: partner.id, give: [...ownPicks], take: [...partnerPicks], message },
      to: partner,
    });
  }

  return (
    <div className="page new-trade-page">
      {back}
      <div className="page-head">
        <div className="grow">
          <h1>Новый обмен</h1>
          <div className="muted">Выберите, что отдаёте и что хотите получить</div>
        </div>
        <Select
          className="trade-friend-select"
          aria-label="Друг"
          value={partner?.username ?? ""}
          onChange={(e) => navigate(`/trades/new/${encodeURIComponent(e.target.value)}`, { replace: true })}
        >
          <option value="" disabled>
            Выберите друга
          </option>
          {friendList.map((f) => (
            <option key={f.id} value={f.username}>
              {f.display_name}
            </option>
          ))}
        </Select>
      </div>

      {partner ? (
        <div className="col gap-l">
          <div className="trade-builder">
            <TradeItemPicker
              title="Ваши предметы"
              items={ownInventory.data ?? []}
              failed={failedLoad(ownInventory)}
              picked={ownPicks}
              toggle={(id) => setOwnPicks((set) => toggled(set, id))}
            />
            {/* A hidden inventory is the platform's answer; any other failure is just a failure. */}
            {partnerInventory.isError && isForbidden(partnerInventory.error) ? (
              <div className="card col center trade-hidden">
                <Lock className="faint" size={28} aria-hidden />
                <div className="small muted">Инвентарь {partner.display_name} скрыт — можно только подарить</div>
              </div>
            ) : (
              <TradeItemPicker
                title={`Предметы ${partner.display_name}`}
                items={partnerInventory.data ?? []}
                failed={failedLoad(partnerInventory)}
                picked={partnerPicks}
                toggle={(id) =>
                  setPartnerPicksOf((prev) => ({
                    partner: partner.id,
                    ids: toggled(prev?.partner === partner.id ? prev.ids : nothing, id),
                  }))
                }
              />
            )}
          </div>
          <div className="card col gap-l">
            <Field label="Сообщение (необязательно)">
              <Input
                value={message}
                maxLength={MESSAGE_MAX}
                placeholder="Например: меняю на твой фон?"
                onChange={(e) => setMessage(e.target.value.slice(0, MESSAGE_MAX))}
              />
            </Field>
            <Button
              variant="primary"
              size="lg"
              icon={<Send size={18} />}
              disabled={ownPicks.size === 0 && partnerPicks.size === 0}
              loading={send.busy}
              onClick={sendOffer}
            >
              Отправить предложение
            </Button>
          </div>
        </div>
      ) : (
        <EmptyState
          icon={<ArrowLeftRight size={36} />}
          title={username ? "Обмен возможен только с друзьями" : "С кем меняемся?"}
        >
          Выберите друга в списке выше.
        </EmptyState>
      )}
    </div>
  );
}
