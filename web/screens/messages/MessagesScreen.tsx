import type { KeyboardEvent, ReactNode } from "react";
import { useQuery } from "@tanstack/react-query";
import { MessageCircle } from "lucide-react";
import { useNavigate, useParams } from "react-router";

import { conversationsQuery, friendsQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, EmptyState, LoadFailedState, failedLoad } from "../../ui";
import { ChatThread } from "./ChatThread";
import "./messages.css";

function ListItem({ active, onOpen, children }: { active: boolean; onOpen: () => void; children: ReactNode }) {
  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    onOpen();
  };
  return (
    <div
      role="button"
      tabIndex={0}
      className={active ? "conv-item active" : "conv-item"}
      aria-current={active ? "true" : undefined}
      onClick={onOpen}
      onKeyDown={onKeyDown}
    >
      {children}
    </div>
  );
}

export function MessagesScreen() {
  const { userId } = useParams();
  const navigate = useNavigate();
  const api = AuthStore((s) => s.api);
  const conversations = useQuery(conversationsQuery(api));
  const friends = useQuery(friendsQuery(api));

  const convs = conversations.data ?? [];
  const talkedTo = new Set(convs.map((c) => String(c.user.id)));
  const others = (friends.data ?? []).filter((f) => !talkedTo.has(String(f.id)));
  const open = (id: string) => navigate(`/messages/${encodeURIComponent(id)}`);

  return (
    <div className="messages">
      <aside className="conv-list">
        <h2 className="conv-heading">Сообщения</h2>
        {failedLoad(conversations) ? (
          <LoadFailedState title="Не удалось загрузить диалоги" failed={conversations} compact />
        ) : null}
        {convs.map((c) => (
          <ListItem key={c.user.id} active={String(c.user.id) === userId} onOpen={() => open(String(c.user.id))}>
            <Avatar
              name={c.user.display_name}
              src={c.user.avatar_url}
              size={36}
              status={c.user.presence?.status ?? null}
            />
            <div className="conv-text">
              <div className="conv-top">
                <b className="ellipsis">{c.user.display_name}</b>
                {c.unread > 0 ? <span className="badge accent conv-unread">{c.unread}</span> : null}
              </div>
              <div className="small dim ellipsis">{c.last_message?.body}</div>
            </div>
          </ListItem>
        ))}
        {others.length > 0 ? (
          <>
            <div className="eyebrow conv-section">Друзья</div>
            {others.map((f) => (
              <ListItem key={f.id} active={String(f.id) === userId} onOpen={() => open(String(f.id))}>
                <Avatar name={f.display_name} src={f.avatar_url} size={32} status={f.presence?.status ?? null} />
                <span className="ellipsis">{f.display_name}</span>
              </ListItem>
            ))}
          </>
        ) : null}
      </aside>
      {userId ? (
        // A thread per player: typed text does not follow into another conversation.
        <ChatThread key={userId} userId={userId} />
      ) : (
        <div className="chat chat-none">
          <EmptyState icon={<MessageCircle size={36} />} title="Выберите диалог">
            Писать можно друзьям. Сообщения приходят мгновенно, даже когда вы в игре.
          </EmptyState>
        </div>
      )}
    </div>
  );
}
