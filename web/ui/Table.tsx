// Tables with the table layout and a table's roles, but no table elements: WebKitGTK keeps every
// <table> the page removes, with its rows, for as long as the page lives (a few kilobytes each),
// and the wallet and market screens draw one at every visit.
import type { HTMLAttributes } from "react";

type PartProps = HTMLAttributes<HTMLDivElement>;

function part(role: string, base: string) {
  return function TablePart({ className, ...rest }: PartProps) {
    return <div role={role} className={className ? `${base} ${className}` : base} {...rest} />;
  };
}

export const Table = part("table", "table");
export const TableHead = part("rowgroup", "table-head");
export const TableBody = part("rowgroup", "table-body");
export const Tr = part("row", "table-row");
export const Th = part("columnheader", "table-cell table-th");
export const Td = part("cell", "table-cell");
