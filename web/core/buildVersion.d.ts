// The launcher's version as the build knew it (vite.config.ts), the same text the shell reports.
declare const __PELMORAN_VERSION__: string;
