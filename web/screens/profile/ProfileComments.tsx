// The comment wall under a profile.
import { useState } from "react";
import { Link } from "react-router";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { MessageSquare, Trash2 } from "lucide-react";

import { errorText } from "../../core/errors";
import { formatRelative } from "../../core/format";
import { profileCommentsQuery, useAction } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, Button, LoadFailedState, TextArea, failedLoad, toast } from "../../ui";

export const commentMaxLength = 1000;

export function profilePath(username: string): string {
  return `/u/${encodeURIComponent(username)}`;
}

export function ProfileComments({ username, canComment }: { username: string; canComment: boolean }) {
  const api = AuthStore((s) => s.api);
  const client = useQueryClient();
  const query = profileCommentsQuery(api, username);
  const key = query.queryKey;
  const answer = useQuery(query);
  const { data: comments, isPending } = answer;
  const [text, setText] = useState("");

  // Sent as typed: only the button's rule looks at the trimmed text.
  const send = useAction((body: string) => api.users.addComment(username, body), {
    onSuccess: async () => {
      setText("");
      // Busy until the list with the new comment is here.
      await client.invalidateQueries({ queryKey: key });
    },
    onError: (error) => toast.error("Комментарий не отправлен", errorText(error)),
  });
  // A failed delete says nothing; delete buttons have no busy state.
  const remove = useAction((id: string) => api.users.deleteComment(username, id), {
    overlap: true,
    onSuccess: () => void client.invalidateQueries({ queryKey: key }),
  });

  const list = comments ?? [];
  return (
    <section className="card col profile-comments">
      <h3 className="row">
        <span className="ichip pink">
          <MessageSquare size={18} />
        </span>
        Комментарии
      </h3>
      {canComment ? (
        <div className="col gap-s">
          <TextArea
            className="comment-input"
            value={text}
            maxLength={commentMaxLength}
            placeholder="Оставьте комментарий…"
            onChange={(e) => setText(e.target.value)}
          />
          <div className="row comment-send">
            <Button
              variant="primary"
              size="sm"
              disabled={text.trim() === ""}
              loading={send.busy}
              onClick={() => send.run(text)}
            >
              Отправить
            </Button>
          </div>
        </div>
      ) : null}
      {failedLoad(answer) ? (
        <LoadFailedState title="Не удалось загрузить комментарии" failed={answer} compact />
      ) : list.length > 0 ? (
        <div className="col comment-list">
          {list.map((c) => (
            <div key={c.id} className="row comment">
              <Link to={profilePath(c.author.username)} className="comment-avatar" aria-label={c.author.display_name}>
                <Avatar name={c.author.display_name} src={c.author.avatar_url} size={34} />
              </Link>
              <div className="col gap-s grow comment-main">
                <div className="row between">
                  <Link to={profilePath(c.author.username)} className="comment-author">
                    <b>{c.author.display_name}</b>
                  </Link>
                  <span className="row gap-s comment-when">
                    <span className="small faint">{formatRelative(c.created_at)}</span>
                    {c.can_delete ? (
                      <Button
                        variant="ghost"
                        size="sm"
                        icon={<Trash2 size={14} />}
                        aria-label="Удалить комментарий"
                        onClick={() => remove.run(c.id)}
                      />
                    ) : null}
                  </span>
                </div>
                <div className="small comment-body">{c.body}</div>
              </div>
            </div>
          ))}
        </div>
      ) : isPending ? null : (
        <div className="muted small">{canComment ? "Будьте первым!" : "Комментариев пока нет."}</div>
      )}
    </section>
  );
}
