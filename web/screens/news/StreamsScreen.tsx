import { useState } from "react";
import { useQuery } from "@tanstack/react-query";
import { ExternalLink, Eye, Monitor } from "lucide-react";

import type { Stream } from "../../core/api";
import { formatCount } from "../../core/format";
import { streamsQuery } from "../../core/queries";
import { openExternal } from "../../core/native";
import { AuthStore } from "../../core/session";
import { Button, EmptyState, LoadFailedState, LoadingState, Modal, failedLoad } from "../../ui";
import { streamPlayerUrl } from "./streamPlayer";
import "./news.css";

function StreamCard({ stream, onOpen }: { stream: Stream; onOpen: () => void }) {
  return (
    <button type="button" className="card flat hover stream-card" onClick={onOpen}>
      <div className="stream-thumb">
        {stream.thumbnail_url ? (
          <img className="stream-cover" src={stream.thumbnail_url} alt="" loading="lazy" />
        ) : (
          <div className="stream-cover" />
        )}
        <span className="badge stream-live">LIVE</span>
        <span className="badge stream-viewers">
          <Eye size={12} />
          {formatCount(stream.viewer_count)}
        </span>
      </div>
      <div className="stream-card-body">
        <b className="ellipsis">{stream.title}</b>
        <span className="small muted ellipsis">
          {stream.user_name} · {stream.game.title}
        </span>
      </div>
    </button>
  );
}

function StreamPlayer({ stream, onClose }: { stream: Stream; onClose: () => void }) {
  const platform = AuthStore((s) => s.api.baseUrl);
  return (
    <Modal
      wide
      title={stream.user_name}
      onClose={onClose}
      footer={
        <Button icon={<ExternalLink size={16} />} onClick={() => void openExternal(stream.url).catch(() => {})}>
          Открыть на Twitch
        </Button>
      }
    >
      <iframe
        className="stream-player"
        title="twitch"
        src={streamPlayerUrl(stream.user_login, { platform })}
        allow="autoplay; fullscreen"
        allowFullScreen
        // The player runs its own scripts on its own origin and may open the stream's page (the
        // launcher hands that to the browser); it may not take this window anywhere nor submit forms.
        sandbox="allow-scripts allow-same-origin allow-popups allow-popups-to-escape-sandbox allow-presentation"
      />
    </Modal>
  );
}

function Soon() {
  return (
    <EmptyState icon={<Monitor size={36} />} title="Трансляции скоро появятся">
      Здесь будут прямые эфиры по играм студии с Twitch.
    </EmptyState>
  );
}

export function StreamsScreen() {
  const api = AuthStore((s) => s.api);
  // The open stream is kept as it was clicked, so a list refresh never reloads or closes the player.
  const [open, setOpen] = useState<Stream | null>(null);
  const query = useQuery(streamsQuery(api));
  const list = query.data;

  let body;
  if (query.isPending) body = <LoadingState />;
  else if (failedLoad(query)) body = <LoadFailedState title="Не удалось загрузить трансляции" failed={query} />;
  else if (!list?.enabled) body = <Soon />;
  else if (list.streams.length === 0)
    body = (
      <EmptyState icon={<Monitor size={36} />} title="Сейчас никто не стримит">
        Начните трансляцию на Twitch в категории нашей игры — и она появится здесь.
      </EmptyState>
    );
  else
    body = (
      <div className="stream-grid">
        {list.streams.map((stream) => (
          <StreamCard key={stream.user_login} stream={stream} onOpen={() => setOpen(stream)} />
        ))}
      </div>
    );

  return (
    <div className="page">
      <div className="page-head">
        <div>
          <h1>Стримы</h1>
          <p className="muted">Прямые эфиры по играм студии с Twitch</p>
        </div>
      </div>
      {body}
      {open ? <StreamPlayer stream={open} onClose={() => setOpen(null)} /> : null}
    </div>
  );
}
