// A stand-in for the host's command channel in component tests: records every
// call and answers from per-command handlers. A handler may return a value, a
// promise, or throw a value, which rejects the call with that value as the
// real channel does with its error strings.

export type Handler = (args: Record<string, unknown>) => unknown;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export interface Deferred<T = unknown> {
  promise: Promise<T>;
  resolve: (value: T) => void;
  reject: (error: unknown) => void;
}

export function deferred<T = unknown>(): Deferred<T> {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

export class FakeHost {
  readonly calls: Call[] = [];

  constructor(private readonly handlers: Record<string, Handler> = {}) {
    window.__quorvel = {
      invoke: (cmd, args = {}) => {
        this.calls.push({ cmd, args });
        const handler = this.handlers[cmd];
        if (!handler) return Promise.reject(`command ${cmd} not found`);
        try {
          return Promise.resolve(handler(args));
        } catch (error) {
          return Promise.reject(error);
        }
      },
    };
  }

  on(cmd: string, handler: Handler): this {
    this.handlers[cmd] = handler;
    return this;
  }

  callsOf(cmd: string): Record<string, unknown>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
  }

  /** The `data` of every save so far. */
  saves(): string[] {
    return this.callsOf('save_app_data').map((args) => args.data as string);
  }

  static uninstall(): void {
    delete window.__quorvel;
  }
}
