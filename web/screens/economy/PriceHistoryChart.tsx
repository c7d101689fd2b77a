// An item's daily median sale price: a line chart with a hover tip, or the same points as a table.
import { useMemo, useState, type MouseEvent } from "react";

import type { PricePoint } from "../../core/api";
import { Table, TableBody, TableHead, Td, Th, Tr } from "../../ui";
import { formatRub } from "./money";

const width = 640;
const height = 200;
const left = 56;
const right = 12;
const top = 10;
const bottom = 24;
const plotWidth = width - left - right;
const plotHeight = height - top - bottom;

/** The value at the top of the scale: a round step above the largest median with some headroom. */
export function scaleTop(history: readonly PricePoint[]): number {
  const f = Math.max(1, ...history.map((p) => p.median));
  const s = 10 ** Math.floor(Math.log10(f));
  return Math.ceil((f * 1.1) / s) * s;
}

/** Horizontal position of point i of n in view-box units; a lone point sits in the middle. */
export function pointX(i: number, n: number): number {
  return left + (n === 1 ? plotWidth / 2 : (i / (n - 1)) * plotWidth);
}

/** The point nearest to a view-box x; on a tie the earlier point. */
export function nearestPoint(x: number, n: number): number {
  let best = 0;
  for (let i = 1; i < n; i++) {
    if (Math.abs(pointX(i, n) - x) < Math.abs(pointX(best, n) - x)) best = i;
  }
  return best;
}

const dayFormat = new Intl.DateTimeFormat("ru-RU", { day: "numeric", month: "short" });

// Days come as "YYYY-MM-DD": read as a local date, so the label is the same day in every zone.
function dayLabel(day: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(day);
  const d = m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : new Date(day);
  return Number.isNaN(d.getTime()) ? day : dayFormat.format(d);
}

const labelStyle = { fontSize: 11, fill: "var(--text-3)" } as const;

export function PriceHistoryChart({ history }: { history: readonly PricePoint[] }) {
  const [hovered, setHovered] = useState<number | null>(null);
  const [tableMode, setTableMode] = useState(false);
  const scale = useMemo(() => scaleTop(history), [history]);

  if (history.length === 0) {
    return <div className="chart-empty center small faint">Продаж за 30 дней ещё не было</div>;
  }

  const n = history.length;
  const y = (v: number) => top + (1 - v / scale) * plotHeight;
  const line = history.map((p, i) => `${i === 0 ? "M" : "L"}${pointX(i, n)},${y(p.median)}`).join(" ");
  const area = `${line} L${pointX(n - 1, n)},${y(0)} L${pointX(0, n)},${y(0)} Z`;
  const point = hovered !== null && hovered < n ? history[hovered] : null;

  function onMove(e: MouseEvent<SVGSVGElement>) {
    const box = e.currentTarget.getBoundingClientRect();
    if (box.width <= 0) return;
    setHovered(nearestPoint(((e.clientX - box.left) / box.width) * width, n));
  }

  return (
    <div className="col gap-s">
      <div className="row between">
        <span className="small muted">Средняя цена продажи (медиана) по дням</span>
        <button type="button" className="link-btn small" onClick={() => setTableMode((t) => !t)}>
          {tableMode ? "График" : "Таблица"}
        </button>
      </div>
      {tableMode ? (
        <Table className="small">
          <TableHead>
            <Tr>
              <Th>День</Th>
              <Th>Медиана</Th>
              <Th>Продаж</Th>
            </Tr>
          </TableHead>
          <TableBody>
            {[...history].reverse().map((p, i) => (
              <Tr key={`${p.day}-${i}`}>
                <Td>{dayLabel(p.day)}</Td>
                <Td>{formatRub(p.median)}</Td>
                <Td>{p.volume}</Td>
              </Tr>
            ))}
          </TableBody>
        </Table>
      ) : (
        <div className="chart">
          <svg
            viewBox={`0 0 ${width} ${height}`}
            role="img"
            aria-label="График цены"
            onMouseMove={onMove}
            onMouseLeave={() => setHovered(null)}
          >
            {[0, scale / 2, scale].map((v) => (
              <g key={v}>
                <line x1={left} x2={width - right} y1={y(v)} y2={y(v)} stroke="rgba(255,255,255,0.07)" />
                <text x={48} y={y(v) + 4} textAnchor="end" style={labelStyle}>
                  {formatRub(v)}
                </text>
              </g>
            ))}
            <text x={left} y={194} textAnchor="start" style={labelStyle}>
              {dayLabel(history[0].day)}
            </text>
            {n > 1 ? (
              <text x={width - right} y={194} textAnchor="end" style={labelStyle}>
                {dayLabel(history[n - 1].day)}
              </text>
            ) : null}
            <path d={area} fill="rgba(116,87,255,0.14)" />
            <path d={line} fill="none" stroke="#e5732e" strokeWidth={2} strokeLinejoin="round" strokeLinecap="round" />
            {point && hovered !== null ? (
              <g pointerEvents="none" data-testid="chart-hover">
                <line
                  x1={pointX(hovered, n)}
                  x2={pointX(hovered, n)}
                  y1={top}
                  y2={top + plotHeight}
                  stroke="rgba(255,255,255,0.18)"
                />
                <circle
                  cx={pointX(hovered, n)}
                  cy={y(point.median)}
                  r={4.5}
                  fill="#e5732e"
                  stroke="#1d1815"
                  strokeWidth={2}
                />
              </g>
            ) : null}
          </svg>
          {point && hovered !== null ? (
            <div className="chart-tip" style={{ left: `${(pointX(hovered, n) / width) * 100}%` }}>
              <div className="small faint">{dayLabel(point.day)}</div>
              <b>{formatRub(point.median)}</b>
              <div className="small muted">продаж: {point.volume}</div>
            </div>
          ) : null}
        </div>
      )}
    </div>
  );
}
