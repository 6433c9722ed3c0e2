// Starts the real program through WebKitWebDriver and drives it with W3C
// WebDriver calls. Every app gets its own XDG folders, so tests never share
// (or touch the user's) app data, web view profile or desktop settings.

import { execFileSync, spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { descendants } from '../../bench/lib/processes';

export const binary = process.env.QUORVEL_BINARY ?? resolve('build/quorvel-rss');
const ELEMENT = 'element-6066-11e4-a52e-4f735466cecf';

export interface Profile {
  root: string;
  dataHome: string; // XDG_DATA_HOME: app_data.json lives below it
  appDataFile: string;
  env: Record<string, string>;
}

/** A fresh set of XDG folders; pass it to startApp again to "restart". */
export function makeProfile(): Profile {
  const root = mkdtempSync(join(tmpdir(), 'quorvel-e2e-'));
  const dirs = { XDG_DATA_HOME: 'data', XDG_STATE_HOME: 'state', XDG_CACHE_HOME: 'cache', XDG_CONFIG_HOME: 'config' };
  const env: Record<string, string> = {};
  for (const [name, dir] of Object.entries(dirs)) {
    env[name] = join(root, dir);
    mkdirSync(env[name], { recursive: true });
  }
  // No session bus: each program is a lone instance, never handing over to
  // another test's program or to one on the developer's desktop.
  env.DBUS_SESSION_BUS_ADDRESS = `unix:path=${join(root, 'no-bus')}`;
  const dataHome = env.XDG_DATA_HOME;
  return { root, dataHome, appDataFile: join(dataHome, 'com.quorvelrss.dev', 'app_data.json'), env };
}

export function removeProfile(profile: Profile): void {
  rmSync(profile.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
}

/** Writes a stored document before the program starts. */
export function storeDocument(profile: Profile, text: string): void {
  mkdirSync(join(profile.dataHome, 'com.quorvelrss.dev'), { recursive: true });
  writeFileSync(profile.appDataFile, text);
}

async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.once('error', fail);
    server.listen(0, '127.0.0.1', () => {
      const address = server.address();
      server.close(() => done(typeof address === 'object' && address ? address.port : 0));
    });
  });
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z ');
  } catch {
    return false;
  }
}

export type InvokeResult = { ok: true; value: unknown } | { ok: false; error: unknown };

export interface PointerStep {
  type: 'pointerMove' | 'pointerDown' | 'pointerUp' | 'pause';
  x?: number;
  y?: number;
  button?: number;
  duration?: number;
  origin?: 'viewport' | 'pointer';
}

export class App {
  private constructor(
    private driver: ChildProcess,
    private base: string,
    readonly profile: Profile,
  ) {}

  /** The WebKitWebDriver process, whose child is the program. */
  get driverPid(): number | undefined {
    return this.driver.pid;
  }

  static async start(
    profile: Profile = makeProfile(),
    extraEnv: Record<string, string> = {},
    program: string = binary,
    args: string[] = [],
  ): Promise<App> {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      env: { ...process.env, ...profile.env, ...extraEnv },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    let driverLog = '';
    driver.stderr?.on('data', (chunk) => (driverLog += chunk));
    const base = `http://127.0.0.1:${port}`;
    for (let attempt = 0; ; attempt++) {
      try {
        const status = await fetch(`${base}/status`);
        if (status.ok) break;
      } catch {
        /* not listening yet */
      }
      if (attempt > 100) throw new Error(`WebKitWebDriver did not start: ${driverLog}`);
      await sleep(100);
    }
    const app = new App(driver, `${base}`, profile);
    try {
      const session = (await app.request('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: program, args } } },
      })) as { sessionId: string };
      app.base = `${base}/session/${session.sessionId}`;
      const ready = program === binary ? 'document.readyState === "complete" && !!window.__quorvel' : 'document.readyState === "complete"';
      await app.waitFor(() => app.execute<boolean>(`return ${ready}`), 15_000, 'the page to load');
    } catch (error) {
      // Leave no driver (and no program) behind when the start fails.
      await app.quit();
      throw error;
    }
    return app;
  }

  async request(method: string, path: string, body?: unknown): Promise<unknown> {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: body === undefined ? undefined : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = (await response.json()) as { value: unknown };
    if (!response.ok) {
      const error = reply.value as { error?: string; message?: string };
      throw new Error(`WebDriver ${method} ${path}: ${error?.error} ${error?.message}`);
    }
    return reply.value;
  }

  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.request('POST', '/execute/sync', { script, args }) as Promise<T>;
  }

  executeAsync<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.request('POST', '/execute/async', { script, args }) as Promise<T>;
  }

  /** Calls window.__quorvel.invoke in the page and reports how it settled. */
  invoke(cmd: string, args?: unknown): Promise<InvokeResult & { errorType?: string }> {
    return this.executeAsync(
      `const [cmd, args, done] = arguments;
       window.__quorvel.invoke(cmd, args).then(
         (value) => done({ ok: true, value }),
         (error) => done({ ok: false, error, errorType: typeof error }));`,
      cmd,
      args,
    );
  }

  /** Polls `check` until it returns a truthy value. */
  async waitFor<T>(check: () => Promise<T>, timeoutMs = 15_000, what = 'condition'): Promise<T> {
    const deadline = Date.now() + timeoutMs;
    let last: unknown;
    for (;;) {
      try {
        const value = await check();
        if (value) return value;
      } catch (error) {
        last = error;
      }
      if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}${last ? `: ${last}` : ''}`);
      await sleep(50);
    }
  }

  title(): Promise<string> {
    return this.request('GET', '/title') as Promise<string>;
  }

  windowRect(): Promise<{ x: number; y: number; width: number; height: number }> {
    return this.request('GET', '/window/rect') as Promise<{ x: number; y: number; width: number; height: number }>;
  }

  setWindowRect(rect: { width?: number; height?: number; x?: number; y?: number }): Promise<unknown> {
    return this.request('POST', '/window/rect', rect);
  }

  async find(css: string): Promise<string> {
    const found = (await this.request('POST', '/element', { using: 'css selector', value: css })) as Record<string, string>;
    return found[ELEMENT];
  }

  async findAll(css: string): Promise<string[]> {
    const found = (await this.request('POST', '/elements', { using: 'css selector', value: css })) as Record<string, string>[];
    return found.map((e) => e[ELEMENT]);
  }

  async click(css: string): Promise<void> {
    await this.request('POST', `/element/${await this.find(css)}/click`, {});
  }

  async text(css: string): Promise<string> {
    return (await this.request('GET', `/element/${await this.find(css)}/text`)) as string;
  }

  /** Replaces the content of an input field by typing `text` into it. */
  async type(css: string, text: string): Promise<void> {
    const id = await this.find(css);
    await this.request('POST', `/element/${id}/value`, { text: '\ue009a\ue000' });
    await this.request('POST', `/element/${id}/value`, { text: '\ue003' });
    if (text) await this.request('POST', `/element/${id}/value`, { text });
  }

  /**
   * Runs one chain of mouse steps (viewport coordinates), then releases all;
   * with `keepPressed` a pressed button stays down for the next chain.
   */
  async pointer(steps: PointerStep[], { keepPressed = false } = {}): Promise<void> {
    const actions = steps.map((s) =>
      s.type === 'pointerMove'
        ? { type: s.type, x: Math.round(s.x ?? 0), y: Math.round(s.y ?? 0), duration: s.duration ?? 0, origin: s.origin ?? 'viewport' }
        : s.type === 'pause'
          ? { type: 'pause', duration: s.duration ?? 0 }
          : { type: s.type, button: s.button ?? 0 },
    );
    try {
      await this.request('POST', '/actions', {
        actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
      });
    } catch (error) {
      await this.request('DELETE', '/actions').catch(() => undefined);
      throw error;
    }
    if (!keepPressed) await this.request('DELETE', '/actions').catch(() => undefined);
  }

  /**
   * Saves a PNG screenshot of the window, taken from the X display (WebKit's
   * own snapshot never answers while the web view paints without GPU
   * compositing).
   */
  async screenshot(path: string): Promise<void> {
    const rect = await this.windowRect();
    execFileSync('import', ['-window', 'root', '-crop', `${rect.width}x${rect.height}+${rect.x}+${rect.y}`, '+repage', path]);
  }

  /** Ends the session and waits until the program and the driver are gone. */
  async quit(): Promise<void> {
    // The program and WebKit's helper processes, which write the profile too.
    const driverPid = this.driver.pid;
    const programs = driverPid ? descendants(driverPid).filter((pid) => pid !== driverPid) : [];
    await this.request('DELETE', '').catch(() => undefined);
    // The program may still be writing its profile; a test that removes the
    // profile next must not race it.
    for (const signal of [0, 'SIGTERM', 'SIGKILL'] as const) {
      if (signal) for (const pid of programs) alive(pid) && process.kill(pid, signal);
      const deadline = Date.now() + 3000;
      while (programs.some(alive) && Date.now() < deadline) await sleep(50);
      if (!programs.some(alive)) break;
    }
    this.driver.kill('SIGTERM');
    await new Promise((r) => (this.driver.exitCode !== null ? r(null) : this.driver.once('exit', r)));
  }
}
