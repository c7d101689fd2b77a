// The home tile of friends who are online, those in a game first.
import { Users } from "lucide-react";
import { useNavigate } from "react-router";

import type { Friend } from "../../core/api";
import { Avatar } from "../../ui";
import { linkTile } from "./linkTile";
import { friendStatusLine } from "./text";

const shownRows = 3;

function statusClass(status: string | undefined): string {
  if (status === "in_game") return "presence in-game";
  if (status === "online") return "presence online";
  return "";
}

/** `failed`: the list could not be loaded, which is not the same as nobody. The tile leads to the
 *  friends screen, which asks again. */
export function FriendsOnlineTile({ friends, failed = false }: { friends: readonly Friend[]; failed?: boolean }) {
  const navigate = useNavigate();
  const online = friends.filter((f) => f.presence != null);
  // A stable sort: within each group the list's own order holds.
  const ordered = [...online].sort(
    (a, b) => Number(b.presence?.status === "in_game") - Number(a.presence?.status === "in_game"),
  );
  const rest = ordered.length - shownRows;

  return (
    <div className="bento-tile home-tile" {...linkTile(() => navigate("/friends"))}>
      <div className="row gap-s">
        <span className="ichip sky">
          <Users size={18} aria-hidden="true" />
        </span>
        <span className="eyebrow grow">Друзья в сети</span>
        {failed ? null : <span className="big home-tile-count">{online.length}</span>}
      </div>
      {failed ? (
        <p className="muted home-tile-text" role="alert">
          Не удалось загрузить друзей
        </p>
      ) : ordered.length === 0 ? (
        <p className="muted home-tile-text">
          {friends.length > 0
            ? "Сейчас никого нет — напишите, позовите поиграть."
            : "Добавьте друзей, чтобы видеть, во что они играют."}
        </p>
      ) : (
        <div className="col gap-s home-friends">
          {ordered.slice(0, shownRows).map((friend) => (
            <div key={friend.id} className="row gap-s home-friend">
              <Avatar
                name={friend.display_name}
                src={friend.avatar_url}
                size={28}
                status={friend.presence?.status ?? null}
              />
              <div className="grow">
                <div className="ellipsis home-friend-name">{friend.display_name}</div>
                <div className={`small ellipsis ${statusClass(friend.presence?.status)}`}>
                  {friendStatusLine(friend)}
                </div>
              </div>
            </div>
          ))}
          {rest > 0 ? <div className="small muted">{`и ещё ${rest}`}</div> : null}
        </div>
      )}
    </div>
  );
}
