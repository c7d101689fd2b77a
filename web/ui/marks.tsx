import { useId, type ReactNode, type SVGProps } from "react";
import { brand } from "./brand";

// The embedded logo.svg and logo-small.svg are these drawings rendered with fixed clip ids;
// marks.test.tsx keeps them in step.

const SUN = "#E5732E";
const DISC = "#14110F";
const LIGHT = "#F1E9E2";
const DUSK = "#3F3630";
const HAZE = "#8C7F75";

type SvgRest = Omit<SVGProps<SVGSVGElement>, "width" | "height" | "viewBox" | "role">;

export interface LauncherMarkProps extends SvgRest {
  size?: number;
  title?: string;
  simple?: boolean;
  /** Fixed clip identifier; only the logo files use it. */
  clipId?: string;
}

const r2 = (v: number) => Math.round(v * 100) / 100;

function fir(x: number, y: number, h: number): string {
  // A two-tier fir standing on (x, y).
  const w = h * 0.34;
  const mid = r2(y - h * 0.45);
  return (
    `M${x} ${y - h}L${r2(x + w * 0.75)} ${mid}H${r2(x + w * 0.35)}L${r2(x + w)} ${y}` +
    `H${r2(x - w)}L${r2(x - w * 0.35)} ${mid}H${r2(x - w * 0.75)}Z`
  );
}

const STARS: ReadonlyArray<[number, number, number]> = [
  [46, 62, 1.6],
  [68, 38, 1.2],
  [92, 24, 1.5],
  [128, 30, 1.2],
  [152, 48, 1.6],
  [163, 74, 1.1],
];

function SimpleSunrise({ clip }: { clip: string }) {
  return (
    <>
      <defs>
        <clipPath id={clip}>
          <circle cx="100" cy="100" r="88" />
        </clipPath>
      </defs>
      <circle cx="100" cy="100" r="95" fill={DISC} stroke={LIGHT} strokeWidth="10" />
      <g clipPath={`url(#${clip})`}>
        <circle cx="100" cy="116" r="42" fill={SUN} />
        <path d="M0 200V146L38 120L66 138L100 108L134 134L158 120L200 146V200Z" fill={LIGHT} />
      </g>
    </>
  );
}

function DetailedSunrise({ clip }: { clip: string }) {
  return (
    <>
      <defs>
        <clipPath id={clip}>
          <circle cx="100" cy="100" r="85" />
        </clipPath>
      </defs>
      <circle cx="100" cy="100" r="97" fill={DISC} stroke={LIGHT} strokeWidth="3" />
      <circle cx="100" cy="100" r="90" fill="none" stroke={DUSK} strokeWidth="1.5" />
      <g clipPath={`url(#${clip})`}>
        <circle
          cx="100"
          cy="112"
          r="68"
          fill="none"
          stroke={SUN}
          strokeWidth="9"
          strokeDasharray="1.5 7.5"
          opacity="0.8"
        />
        <circle cx="100" cy="112" r="54" fill="none" stroke={SUN} strokeWidth="1.5" opacity="0.55" />
        <circle cx="100" cy="112" r="44" fill="none" stroke={SUN} strokeWidth="1.5" opacity="0.8" />
        <circle cx="100" cy="112" r="34" fill={SUN} />
        {STARS.map(([x, y, r]) => (
          <circle key={`${x}-${y}`} cx={x} cy={y} r={r} fill={LIGHT} />
        ))}
        <path d="M0 200V128L30 112L58 126L84 110L104 122L126 104L154 124L178 112L200 122V200Z" fill={DUSK} />
        <path d="M0 200V148L34 132L66 146L98 130L132 146L166 132L200 146V200Z" fill={HAZE} />
        <path d="M0 200V168L36 154L74 164L112 150L150 162L200 152V200Z" fill={LIGHT} />
        <path d={[fir(44, 162, 22), fir(57, 164, 16), fir(134, 158, 20), fir(146, 161, 14)].join("")} fill={DISC} />
      </g>
    </>
  );
}

function safeId(id: string): string {
  return id.replace(/[^A-Za-z0-9_-]/g, "");
}

// The frame both logos share: a square drawing named by its title for a screen reader.
function MarkSvg({
  size,
  title,
  baseClass,
  className,
  children,
  ...rest
}: SvgRest & { size: number; title: string; baseClass: string; children: ReactNode }) {
  return (
    <svg
      xmlns="http://www.w3.org/2000/svg"
      viewBox="0 0 200 200"
      width={size}
      height={size}
      role="img"
      aria-label={title}
      className={className ? `${baseClass} ${className}` : baseClass}
      {...rest}
    >
      <title>{title}</title>
      {children}
    </svg>
  );
}

/** The launcher's round logo: a sun rising behind mountains. */
export function LauncherMark({
  size = 32,
  title = brand.short,
  simple,
  clipId,
  className,
  ...rest
}: LauncherMarkProps) {
  const reactId = useId();
  const clip = clipId ?? `pl-sunrise-${safeId(reactId)}`;
  const isSimple = simple ?? size <= 48;
  return (
    <MarkSvg size={size} title={title} baseClass="launcher-mark" className={className} {...rest}>
      {isSimple ? <SimpleSunrise clip={clip} /> : <DetailedSunrise clip={clip} />}
    </MarkSvg>
  );
}

export interface StudioMarkProps extends SvgRest {
  size?: number;
  title?: string;
  color?: string;
}

/** The studio's logo in one colour: a cube inside a hexagon. */
export function StudioMark({
  size = 32,
  title = brand.studio,
  color = "currentColor",
  className,
  ...rest
}: StudioMarkProps) {
  return (
    <MarkSvg size={size} title={title} baseClass="studio-mark" className={className} {...rest}>
      <path
        d="M100 6L182 53L182 147L100 194L18 147L18 53Z"
        fill="none"
        stroke={color}
        strokeWidth="10"
        strokeLinejoin="round"
      />
      <path d="M100 52L142 76L100 100L58 76Z" fill={color} />
      <path d="M100 100L142 76L142 124L100 148Z" fill={color} />
      <path d="M58 76L100 100L100 148L58 124Z" fill={color} opacity="0.7" />
    </MarkSvg>
  );
}

export function Wordmark({ className }: { className?: string }) {
  return <span className={className ? `wordmark ${className}` : "wordmark"}>{brand.wordmark}</span>;
}

export function StudioSignature() {
  return (
    <div className="studio-signature">
      <StudioMark size={18} color="#B0A399" />
      <span>{brand.studio}</span>
    </div>
  );
}
