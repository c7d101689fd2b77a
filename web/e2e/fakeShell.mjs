// A stand-in for the launcher's script bridge, installed into the page before its scripts run:
// settings and secrets in local storage, installed games that can start, run and stop, and native
// events the check sends itself (window.__fakeShell.emit), and a browser that only writes down the
// addresses it is asked to open (window.__fakeShell.opened). Every command called is recorded in
// window.__fakeShell.calls. Everything else is refused like an unknown command.
export function installFakeShell(config) {
  const listeners = new Map();
  let nextId = 1;
  const running = new Set(config.running ?? []);
  const calls = [];
  const opened = [];
  const emit = (event, payload) => {
    for (const [, entry] of listeners) if (entry.event === event) entry.handler(payload);
  };
  const answers = {
    device_id: () => "dev-0123456789abcdef0123456789abcdef",
    system_login_code: () => null,
    get_settings: () => JSON.parse(localStorage.getItem("pm-settings")),
    save_settings: ({ settings }) => void localStorage.setItem("pm-settings", JSON.stringify(settings)),
    secret_get: ({ key }) => localStorage.getItem(`pm-secret-${key}`),
    secret_set: ({ key, value }) => void localStorage.setItem(`pm-secret-${key}`, value),
    secret_delete: ({ key }) => void localStorage.removeItem(`pm-secret-${key}`),
    installed_games: () => config.installed,
    running_games: () => [...running],
    stop_game: ({ slug }) => {
      running.delete(slug);
      setTimeout(() => emit("game-state", { slug, running: false, play_seconds: 5 }), config.stopDelayMs ?? 0);
      return null;
    },
    uninstall_game: () => null,
    "plugin:opener|open_url": ({ url }) => void opened.push(url),
    // As the shell does: the game counts as running, and says so, before the command answers.
    launch_game: ({ args }) => {
      running.add(args.slug);
      emit("game-state", { slug: args.slug, running: true, exit_code: null, play_seconds: 0 });
      return null;
    },
  };
  window.__fakeShell = { emit, running, calls, opened };
  window.__PELMORAN_IPC__ = {
    label: "main",
    invoke(command, args) {
      calls.push(command);
      const answer = answers[command];
      if (!answer) return Promise.reject({ kind: "other", message: `not in this check: ${command}` });
      return Promise.resolve(answer(args ?? {}) ?? null);
    },
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten(_event, id) {
      listeners.delete(id);
    },
  };
}
