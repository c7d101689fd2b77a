// What the page tells the platform about where it runs. Fixed when the page loads.

// The shell on Windows never matches; WebKitGTK on Linux says "X11; Linux x86_64".
export function isLinuxAgent(userAgent: string): boolean {
  return userAgent.includes("Linux") && !userAgent.includes("Android");
}

const agent = typeof navigator === "undefined" ? "" : (navigator.userAgent ?? "");

export const isLinux: boolean = isLinuxAgent(agent);

// The `platform` of game, manifest, library and launch calls.
export const platformId: string = isLinux ? "linux-x64" : "windows-x64";

// The operating system's display name.
export const osName: string = isLinux ? "Linux" : "Windows";

// The launcher release target of this build.
export const updateTarget: string = isLinux ? "linux-x86_64" : "windows-x86_64";

// The calling application, the same on every platform.
export const clientName = "launcher";
