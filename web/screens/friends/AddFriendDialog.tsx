import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { UserPlus } from "lucide-react";
import { useNavigate } from "react-router";

import type { UserSummary } from "../../core/api";
import { errorText } from "../../core/errors";
import { userSearchQuery } from "../../core/queries";
import { AuthStore } from "../../core/session";
import { Avatar, Button, Field, Input, LoadFailedState, Modal, failedLoad, toast } from "../../ui";
import { useFriendAction } from "./useFriendAction";

export function AddFriendDialog({ onClose }: { onClose: () => void }) {
  const api = AuthStore((s) => s.api);
  const navigate = useNavigate();
  const [text, setText] = useState("");
  const searching = text.trim().length >= 2;
  const results = useQuery({ ...userSearchQuery(api, text), enabled: searching });
  const found = searching ? results.data : undefined;
  const failed = searching ? failedLoad(results) : null;

  const openProfile = (user: UserSummary) => {
    onClose();
    navigate(`/u/${encodeURIComponent(user.username)}`);
  };

  // No busy state: the button may be pressed again.
  const add = useFriendAction((friends, user: UserSummary) => friends.add(user.username), {
    onSuccess: ({ status }, user) =>
      toast.success(status === "accepted" ? "Вы теперь друзья" : "Заявка отправлена", `@${user.username}`),
    onError: (error) => toast.error("Не удалось отправить заявку", errorText(error)),
  });

  return (
    <Modal title="Добавить друга" onClose={onClose}>
      <div className="col">
        <Field label="Имя пользователя или отображаемое имя">
          <Input autoFocus value={text} placeholder="Начните вводить имя…" onChange={(e) => setText(e.target.value)} />
        </Field>
        {failed ? <LoadFailedState compact title="Не удалось выполнить поиск" failed={failed} /> : null}
        {found && found.length === 0 ? <div className="muted">Никого не нашли</div> : null}
        {found && found.length > 0 ? (
          <div className="col gap-s">
            {found.map((user) => (
              <div key={user.id} className="friend-search-row">
                <Avatar name={user.display_name} src={user.avatar_url} size={36} />
                <button type="button" className="link-btn row grow friend-search-who" onClick={() => openProfile(user)}>
                  <span className="ellipsis friend-search-name">{user.display_name}</span>
                  <span className="small faint ellipsis">@{user.username}</span>
                </button>
                <Button size="sm" icon={<UserPlus size={16} />} onClick={() => add.run(user)}>
                  Добавить
                </Button>
              </div>
            ))}
          </div>
        ) : null}
      </div>
    </Modal>
  );
}
