// A stand-in for the host's command channel in component tests: records every
// call and answers from per-command handlers. A handler may return a value, a
// promise, or throw a value, which rejects the call with that value as the
// real channel does with its error strings. Handlers and recorded calls are
// typed by the command map; a handler may still answer anything, as a faulty
// host could.

import type { CommandArgs, CommandName } from './host';

export type Handler<C extends CommandName = CommandName> = (args: CommandArgs<C>) => unknown;
export type Handlers = { [C in CommandName]?: Handler<C> };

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

  constructor(private readonly handlers: Handlers = {}) {
    window.__quorvel = {
      invoke: (cmd, args = {}) => {
        this.calls.push({ cmd, args });
        const handler = (this.handlers as Record<string, ((args: Record<string, unknown>) => unknown) | undefined>)[cmd];
        if (!handler) return Promise.reject(`command ${cmd} not found`);
        try {
          return Promise.resolve(handler(args));
        } catch (error) {
          return Promise.reject(error);
        }
      },
    };
  }

  on<C extends CommandName>(cmd: C, handler: Handler<C>): this {
    this.handlers[cmd] = handler as Handlers[C];
    return this;
  }

  /** The arguments of every call of `cmd` so far, as the page sent them. */
  callsOf<C extends CommandName>(cmd: C): CommandArgs<C>[] {
    return this.calls.filter((call) => call.cmd === cmd).map((call) => call.args as CommandArgs<C>);
  }

  /** The `data` of every save so far. */
  saves(): string[] {
    return this.callsOf('save_app_data').map((args) => args.data);
  }

  static uninstall(): void {
    delete window.__quorvel;
  }
}
