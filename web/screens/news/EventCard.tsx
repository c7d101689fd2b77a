import { CalendarDays, ExternalLink } from "lucide-react";

import type { Event } from "../../core/api";
import { formatDate } from "../../core/format";
import { openExternal } from "../../core/native";
import { Button } from "../../ui";
import { eventStatus } from "./eventStatus";

const DESCRIPTION_CHARS = 180;

// Cut by characters, not UTF-16 units, so an emoji at the edge is never split in half.
function clip(text: string, count: number): string {
  const chars = Array.from(text);
  return chars.length > count ? chars.slice(0, count).join("") : text;
}

export function EventCard({ event }: { event: Event }) {
  const status = eventStatus(event);
  const url = event.url;
  return (
    <div className="card col gap-s event-card">
      <div className="row between">
        <span className={status.colour ? `badge ${status.colour}` : "badge"}>{status.label}</span>
        {event.game ? <span className="small faint ellipsis">{event.game.title}</span> : null}
      </div>
      <h3>{event.title}</h3>
      <div className="row gap-s small muted">
        <CalendarDays size={14} />
        <span>
          {formatDate(event.starts_at, true)} — {formatDate(event.ends_at, true)}
        </span>
      </div>
      {event.description ? (
        <p className="small muted event-text">{clip(event.description, DESCRIPTION_CHARS)}</p>
      ) : null}
      {url ? (
        <div>
          <Button
            size="sm"
            icon={<ExternalLink size={14} />}
            // A link the browser cannot open shows nothing.
            onClick={() => void openExternal(url).catch(() => {})}
          >
            Подробнее
          </Button>
        </div>
      ) : null}
    </div>
  );
}
