// What the benchmarks and end-to-end tests read about the program's
// processes from /proc: the process tree (below WebKitWebDriver or the
// program itself), when a process started, its CPU ticks, its memory (PSS and
// private and anonymous memory from smaps_rollup, fields of status), plus the page's first
// contentful paint and the medians the scripts print. Linux only; a process
// that ends while it is being read counts as absent.

import type { ChildProcess } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import type { App } from '../../tests/e2e/harness';

/** Clock ticks per second of /proc/PID/stat (USER_HZ, 100 on Linux). */
const ticksPerSecond = 100;
const bootTime = Number(/btime (\d+)/.exec(readFileSync('/proc/stat', 'utf8'))![1]);

/** The fields of /proc/PID/stat after the command name: [0] state, [1] parent, … */
export function statFields(pid: number): string[] {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  return stat.slice(stat.lastIndexOf(')') + 2).split(' ');
}

export const parentOf = (pid: number): number => Number(statFields(pid)[1]);

/** When the process started, in ms since the epoch (±10 ms: one tick). */
export const startEpochMs = (pid: number): number => (bootTime + Number(statFields(pid)[19]) / ticksPerSecond) * 1000;

export const commandOf = (pid: number): string => readFileSync(`/proc/${pid}/comm`, 'utf8').trim();

/** A field of /proc/PID/status in KiB (VmHWM, VmRSS, …). */
export const statusKiB = (pid: number, field: string): number =>
  Number(new RegExp(`${field}:\\s+(\\d+)`).exec(readFileSync(`/proc/${pid}/status`, 'utf8'))![1]);

function livePids(): number[] {
  return readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .map(Number);
}

export function childrenOf(parent: number): number[] {
  return livePids().filter((pid) => {
    try {
      return parentOf(pid) === parent;
    } catch {
      return false; // gone
    }
  });
}

/** `root` and every process below it. */
export function descendants(root: number): number[] {
  const parents = new Map<number, number>();
  for (const pid of livePids()) {
    try {
      parents.set(pid, parentOf(pid));
    } catch {
      /* gone */
    }
  }
  const found = [root];
  for (let k = 0; k < found.length; k++) {
    for (const [pid, parent] of parents) if (parent === found[k]) found.push(pid);
  }
  return found;
}

/**
 * The processes below `root` (not `root` itself) whose command starts with
 * `command`: "WebKitWebProces" and "WebKitNetworkPr" for WebKit's (the kernel
 * cuts commands to 15 characters).
 */
export function descendantsNamed(root: number, command: string): number[] {
  return descendants(root).filter((pid) => {
    try {
      return pid !== root && commandOf(pid).startsWith(command);
    } catch {
      return false; // gone
    }
  });
}

/** The program WebKitWebDriver started for `app`. */
export function programPid(app: App): number {
  const driver = app.driverPid!;
  return childrenOf(driver)[0];
}

/** User plus system CPU time of `pids`, in ticks (see `ticksPerSecond`). */
export function cpuTicks(pids: number[]): number {
  let total = 0;
  for (const pid of pids) {
    try {
      const fields = statFields(pid);
      total += Number(fields[11]) + Number(fields[12]);
    } catch {
      /* gone */
    }
  }
  return total;
}

export const ticksToMs = (ticks: number): number => (ticks * 1000) / ticksPerSecond;

/** Fields of one process's /proc/PID/smaps_rollup (Pss, Anonymous, Private_Dirty, …) summed, in KiB; 0 when it is gone. */
export function smapsRollupKiB(pid: number, ...fields: string[]): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    return fields.reduce((sum, field) => sum + Number(new RegExp(`^${field}:\\s+(\\d+)`, 'm').exec(rollup)![1]), 0);
  } catch {
    return 0;
  }
}

/** Proportional set size of one process, in KiB; 0 when it is gone. */
export const processPssKiB = (pid: number): number => smapsRollupKiB(pid, 'Pss');

/** Private memory of one process (pages no other process maps), in KiB; 0 when it is gone. */
export const processPrivateKiB = (pid: number): number => smapsRollupKiB(pid, 'Private_Clean', 'Private_Dirty');

export const pssKiB = (pids: number[]): number => pids.reduce((sum, pid) => sum + processPssKiB(pid), 0);

/** Resolves, in ms since the epoch, once the processes used less than one tick of CPU in `windowMs`. */
export async function idleAt(pid: number, windowMs = 200): Promise<number> {
  const pids = descendants(pid);
  let before = cpuTicks(pids);
  for (;;) {
    const at = Date.now();
    await new Promise((r) => setTimeout(r, windowMs));
    const now = cpuTicks(pids);
    if (now - before < 1) return at;
    before = now;
  }
}

/** The page's first contentful paint, in ms since the epoch; waits for it. */
export async function firstContentfulPaintEpoch(app: App): Promise<number> {
  const paint = await app.waitFor(
    () =>
      app.execute<number | null>(
        `const e = performance.getEntriesByType('paint').find((p) => p.name === 'first-contentful-paint');
         return e ? performance.timeOrigin + e.startTime : null;`,
      ),
    15_000,
    'first contentful paint',
  );
  return paint!;
}

export const median = (values: number[]): number => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/** "median N ms (min N, max N)" */
export const medianRange = (values: number[]): string =>
  `median ${median(values).toFixed(0)} ms (min ${Math.min(...values).toFixed(0)}, max ${Math.max(...values).toFixed(0)})`;

/** Ends a program started by a benchmark and waits until it and WebKit's processes are gone. */
export async function stopProgram(child: ChildProcess): Promise<void> {
  const pids = descendants(child.pid!);
  const exited = new Promise((r) => (child.exitCode !== null || child.signalCode !== null ? r(null) : child.once('exit', r)));
  child.kill('SIGTERM');
  await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
  for (const pid of pids) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      /* gone */
    }
  }
  await exited;
}
