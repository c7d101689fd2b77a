// Region codes become their Russian names; the account screen's country list uses the same rule.

let regions: Intl.DisplayNames | null | undefined;

function regionNames(): Intl.DisplayNames | null {
  if (regions === undefined) {
    try {
      regions = new Intl.DisplayNames(["ru"], { type: "region" });
    } catch {
      regions = null;
    }
  }
  return regions;
}

/** The Russian name of a region code, or the code itself when no name can be had. */
export function countryName(code: string): string {
  const names = regionNames();
  if (!names) return code;
  try {
    return names.of(code) || code;
  } catch {
    // Not a well-formed region code.
    return code;
  }
}
