export function Spinner({ size = 18, className }: { size?: number; className?: string }) {
  return (
    <span
      className={className ? `spinner ${className}` : "spinner"}
      style={{ width: size, height: size }}
      aria-hidden="true"
    />
  );
}
