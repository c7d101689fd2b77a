// The launcher's version as the build knew it (vite.config.ts), the same text the shell reports.
declare const __PELMORAN_VERSION__: string;

// True in the browser preview's build and in the tests, false in the launcher's own build: only
// there does the page answer native commands itself when the shell's bridge is missing.
declare const __PELMORAN_PREVIEW__: boolean;
