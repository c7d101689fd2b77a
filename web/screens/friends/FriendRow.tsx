import { MessageCircle, UserMinus } from "lucide-react";
import { useNavigate } from "react-router";

import type { Friend } from "../../core/api";
import { formatRelative, presenceText } from "../../core/format";
import { Avatar, IconButton } from "../../ui";
import { useFriendAction } from "./useFriendAction";

function presenceClass(friend: Friend): string {
  const status = friend.presence?.status;
  if (!friend.presence) return "presence small dim";
  if (status === "in_game") return "presence small in-game";
  if (status === "online") return "presence small online";
  return "presence small";
}

export function presenceLine(friend: Friend): string {
  return friend.presence ? presenceText(friend.presence) : `Был(а) ${formatRelative(friend.last_seen_at)}`;
}

export function FriendRow({ friend }: { friend: Friend }) {
  const navigate = useNavigate();
  const removal = useFriendAction((friends, id: string) => friends.remove(id));

  const remove = () => {
    if (window.confirm(`Удалить ${friend.display_name} из друзей?`)) removal.run(friend.id);
  };

  return (
    <div className="friend-row">
      <Avatar name={friend.display_name} src={friend.avatar_url} size={42} status={friend.presence?.status ?? null} />
      <div className="grow friend-row-text">
        <button
          type="button"
          className="link-btn row friend-name ellipsis"
          onClick={() => navigate(`/u/${encodeURIComponent(friend.username)}`)}
        >
          {friend.display_name}
        </button>
        <div className={presenceClass(friend)}>{presenceLine(friend)}</div>
      </div>
      <IconButton
        size="sm"
        icon={<MessageCircle size={16} />}
        label="Написать"
        onClick={() => navigate(`/messages/${encodeURIComponent(friend.id)}`)}
      />
      <IconButton size="sm" icon={<UserMinus size={16} />} label="Удалить из друзей" onClick={remove} />
    </div>
  );
}
