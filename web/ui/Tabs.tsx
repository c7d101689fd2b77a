import { useRef, type KeyboardEvent, type ReactNode } from "react";

export interface ChoiceItem<T extends string | number> {
  value: T;
  label: ReactNode;
}

export interface TabsProps<T extends string | number> {
  value: T;
  onChange: (value: T) => void;
  items: ReadonlyArray<ChoiceItem<T>>;
  className?: string;
}

export function Tabs<T extends string | number>({ value, onChange, items, className }: TabsProps<T>) {
  const refs = useRef<Array<HTMLButtonElement | null>>([]);
  const selected = items.findIndex((item) => item.value === value);

  const onKeyDown = (e: KeyboardEvent<HTMLButtonElement>, index: number) => {
    if (e.key !== "ArrowRight" && e.key !== "ArrowLeft") return;
    e.preventDefault();
    const n = items.length;
    const i = selected >= 0 ? selected : index;
    const next = e.key === "ArrowRight" ? (i + 1) % n : (i + n - 1) % n;
    onChange(items[next].value);
    refs.current[next]?.focus();
  };

  return (
    <div className={className ? `tabs ${className}` : "tabs"} role="tablist">
      {items.map((item, index) => {
        const isSelected = index === selected;
        return (
          <button
            key={String(item.value)}
            ref={(el) => {
              refs.current[index] = el;
            }}
            type="button"
            role="tab"
            className="tab"
            aria-selected={isSelected}
            // With nothing selected the first tab stays reachable.
            tabIndex={isSelected || (selected < 0 && index === 0) ? 0 : -1}
            onClick={() => onChange(item.value)}
            onKeyDown={(e) => onKeyDown(e, index)}
          >
            {item.label}
          </button>
        );
      })}
    </div>
  );
}

export interface ChipGroupProps<T extends string | number> {
  value: T;
  onChange: (value: T) => void;
  items: ReadonlyArray<ChoiceItem<T>>;
  className?: string;
}

export function ChipGroup<T extends string | number>({ value, onChange, items, className }: ChipGroupProps<T>) {
  return (
    <div className={className ? `chips ${className}` : "chips"} role="group">
      {items.map((item) => (
        <button
          key={String(item.value)}
          type="button"
          className="chip"
          aria-pressed={item.value === value}
          onClick={() => onChange(item.value)}
        >
          {item.label}
        </button>
      ))}
    </div>
  );
}
