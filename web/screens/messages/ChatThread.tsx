import { useEffect, useRef, useState } from "react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { Send } from "lucide-react";

import { errorText } from "../../core/errors";
import { formatClock, presenceText } from "../../core/format";
import { queryKeys } from "../../core/queries";
import { appendToThread, friendsQuery, messagesQuery, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, Button, Input, LoadFailedState, failedLoad, toast } from "../../ui";

const MAX_LENGTH = 4000;

export function messageTime(value: string | null | undefined): string {
  const d = new Date(value ?? "");
  if (!value || Number.isNaN(d.getTime())) return "";
  return formatClock(d);
}

export function ChatThread({ userId }: { userId: string }) {
  const api = AuthStore((s) => s.api);
  const myId = AuthStore((s) => s.user?.id);
  const client = useQueryClient();
  const friends = useQuery(friendsQuery(api));
  const thread = useQuery(messagesQuery(api, userId));
  const [draft, setDraft] = useState("");
  const scroller = useRef<HTMLDivElement>(null);

  // A failed mark is tried again on the next change of the list.
  const { run: markRead } = useAction((id: string) => api.messages.markRead(id), {
    overlap: true,
    onSuccess: () => void client.invalidateQueries({ queryKey: queryKeys.conversations() }),
  });

  // One send to a player at a time, even from a thread opened again meanwhile: a second Enter
  // before the redraw sends nothing.
  const send = useAction((text: string) => api.messages.send(userId, text), {
    lock: ["send-message", userId],
    onSuccess: (sent) => {
      // The live update may have brought the same message first.
      appendToThread(client, userId, sent);
      setDraft("");
    },
    onError: (error) => toast.error("Сообщение не отправлено", errorText(error)),
  });

  const friend = friends.data?.find((f) => String(f.id) === userId);
  const messages = thread.data;

  // dataUpdatedAt moves on every fetch and cache write, so a refetch counts as a change too.
  useEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = el.scrollHeight;
    const unread = (messages ?? []).some((m) => String(m.sender_id) === userId && !m.read_at);
    if (unread) markRead(userId);
  }, [messages, thread.dataUpdatedAt, userId, api, markRead]);

  const submit = () => {
    const text = draft.trim();
    if (text) send.run(text);
  };

  return (
    <section className="chat">
      <div className="chat-head">
        {friend ? (
          <Avatar
            name={friend.display_name}
            src={friend.avatar_url}
            size={40}
            status={friend.presence?.status ?? null}
          />
        ) : null}
        <div className="chat-head-text">
          <div className="chat-head-name ellipsis">{friend ? friend.display_name : "…"}</div>
          <div className="small muted ellipsis">{friend ? presenceText(friend.presence) : ""}</div>
        </div>
      </div>
      <div className="thread" ref={scroller} data-testid="thread">
        {failedLoad(thread) ? <LoadFailedState title="Не удалось загрузить переписку" failed={thread} compact /> : null}
        {messages && messages.length === 0 ? (
          <div className="chat-first muted">Напишите первое сообщение 👋</div>
        ) : null}
        {(messages ?? []).map((m) => {
          const own = myId !== undefined && String(m.sender_id) === String(myId);
          return (
            <div key={m.id} className={own ? "bubble own" : "bubble"}>
              <div>{m.body}</div>
              <div className="bubble-time">
                {messageTime(m.created_at)}
                {own && m.read_at ? " · прочитано" : ""}
              </div>
            </div>
          );
        })}
      </div>
      <div className="chat-input">
        <Input
          value={draft}
          maxLength={MAX_LENGTH}
          placeholder={friend ? `Сообщение для ${friend.display_name}` : "Сообщение"}
          onChange={(e) => setDraft(e.target.value.slice(0, MAX_LENGTH))}
          onKeyDown={(e) => {
            if (e.key !== "Enter" || e.shiftKey) return;
            e.preventDefault();
            submit();
          }}
        />
        <Button
          variant="primary"
          icon={<Send size={16} />}
          aria-label="Отправить"
          loading={send.busy}
          onClick={submit}
        />
      </div>
    </section>
  );
}
