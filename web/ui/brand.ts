export const brand = {
  studio: "Pelmoran Studio",
  launcher: "Pelmoran Launcher",
  short: "Pelmoran",
  wordmark: "PELMORAN",
} as const;
