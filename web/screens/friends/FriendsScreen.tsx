import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { Check, UserPlus, Users, X } from "lucide-react";

import type { Friend, FriendRequest } from "../../core/api";
import { formatRelative } from "../../core/format";
import { friendRequestsQuery, friendsQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, Button, EmptyState, LoadFailedState, LoadingState, Tabs, failedLoad } from "../../ui";
import { AddFriendDialog } from "./AddFriendDialog";
import { FriendRow } from "./FriendRow";
import { useFriendAction } from "./useFriendAction";
import "./friends.css";

type Tab = "friends" | "requests";

function FriendList({ friends }: { friends: Friend[] }) {
  // Two groups in the server's order; presence of any status counts as online.
  const online = friends.filter((f) => f.presence);
  const offline = friends.filter((f) => !f.presence);
  return (
    <div className="card friend-card">
      {online.length > 0 ? (
        <>
          <div className="eyebrow friend-group">В сети — {online.length}</div>
          {online.map((f) => (
            <FriendRow key={f.id} friend={f} />
          ))}
        </>
      ) : null}
      {offline.length > 0 ? (
        <>
          <div className="eyebrow friend-group">Не в сети — {offline.length}</div>
          {offline.map((f) => (
            <FriendRow key={f.id} friend={f} />
          ))}
        </>
      ) : null}
    </div>
  );
}

function Requests({ incoming, outgoing }: { incoming: FriendRequest[]; outgoing: FriendRequest[] }) {
  // No confirmation, toast or busy state.
  const accept = useFriendAction((friends, id: string) => friends.accept(id));
  const decline = useFriendAction((friends, id: string) => friends.decline(id));

  return (
    <div className="col gap-l">
      <div className="card">
        <div className="eyebrow friend-group">Входящие</div>
        {incoming.length === 0 ? (
          <div className="muted">Нет новых заявок</div>
        ) : (
          incoming.map((r) => (
            <div key={r.id} className="friend-row" data-testid="incoming-request">
              <Avatar name={r.display_name} src={r.avatar_url} size={36} />
              <div className="grow friend-row-text">
                <b className="ellipsis">{r.display_name}</b>
                <div className="small faint ellipsis">
                  @{r.username} · {formatRelative(r.created_at)}
                </div>
              </div>
              <Button variant="green" size="sm" icon={<Check size={16} />} onClick={() => accept.run(r.id)}>
                Принять
              </Button>
              <Button
                variant="ghost"
                size="sm"
                icon={<X size={16} />}
                aria-label="Отклонить заявку"
                onClick={() => decline.run(r.id)}
              />
            </div>
          ))
        )}
      </div>
      <div className="card">
        <div className="eyebrow friend-group">Исходящие</div>
        {outgoing.length === 0 ? (
          <div className="muted">Нет отправленных заявок</div>
        ) : (
          outgoing.map((r) => (
            <div key={r.id} className="friend-row">
              <Avatar name={r.display_name} src={r.avatar_url} size={36} />
              <div className="grow friend-row-text">
                <b className="ellipsis">{r.display_name}</b>
                <div className="small faint">Ожидает ответа</div>
              </div>
              <Button variant="ghost" size="sm" onClick={() => decline.run(r.id)}>
                Отменить
              </Button>
            </div>
          ))
        )}
      </div>
    </div>
  );
}

export function FriendsScreen() {
  const api = AuthStore((s) => s.api);
  const friends = useQuery(friendsQuery(api));
  const requests = useQuery(friendRequestsQuery(api));
  const [tab, setTab] = useState<Tab>("friends");
  const [adding, setAdding] = useState(false);

  const list = friends.data ?? [];
  const total = list.length;
  const online = list.filter((f) => f.presence).length;
  const incoming = requests.data?.incoming ?? [];
  const outgoing = requests.data?.outgoing ?? [];

  let body;
  if (tab === "requests") {
    // While they load there is no request to show; only a failure is said otherwise.
    if (failedLoad(requests)) body = <LoadFailedState title="Не удалось загрузить заявки" failed={requests} />;
    else body = <Requests incoming={incoming} outgoing={outgoing} />;
  } else if (friends.isPending) body = <LoadingState />;
  else if (failedLoad(friends)) body = <LoadFailedState title="Не удалось загрузить друзей" failed={friends} />;
  else if (total > 0) body = <FriendList friends={list} />;
  else
    body = (
      <EmptyState icon={<Users size={36} />} title="Пока нет друзей">
        Найдите друзей по имени пользователя и играйте вместе.
      </EmptyState>
    );

  return (
    <div className="page friends-page">
      <div className="page-head">
        <div className="grow">
          <h1>Друзья</h1>
          {/* Counts of a list on its way are 0; a list that failed has none. */}
          {!failedLoad(friends) ? (
            <div className="muted">
              {online} в сети · {total} всего
            </div>
          ) : null}
        </div>
        <Tabs<Tab>
          value={tab}
          onChange={setTab}
          items={[
            { value: "friends", label: failedLoad(friends) ? "Друзья" : `Друзья (${total})` },
            { value: "requests", label: failedLoad(requests) ? "Заявки" : `Заявки (${incoming.length})` },
          ]}
        />
        <Button variant="primary" icon={<UserPlus size={16} />} onClick={() => setAdding(true)}>
          Добавить
        </Button>
      </div>
      {body}
      {adding ? <AddFriendDialog onClose={() => setAdding(false)} /> : null}
    </div>
  );
}
