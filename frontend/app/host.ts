// The one way the front end talks to the host: window.__quorvel.invoke, which
// the host injects into the page. A failure arrives as a plain string.

declare global {
  interface Window {
    __quorvel?: { invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> };
  }
}

export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = window.__quorvel;
  if (!bridge) return Promise.reject('the host bridge is not available');
  return bridge.invoke(cmd, args) as Promise<T>;
}
