// Two starts of the program in one desktop session: a private session bus
// that only they share, and a second start run as a launcher would run it.

import { spawn, type ChildProcess } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { binary, type Profile } from './harness';

export interface SessionBus {
  address: string;
  stop(): void;
}

export async function startSessionBus(profile: Profile): Promise<SessionBus> {
  const address = `unix:path=${join(profile.root, 'bus')}`;
  // A bare session bus: no services to start on demand (such as the
  // accessibility bus), so nothing outlives the test.
  const config = join(profile.root, 'bus.conf');
  writeFileSync(
    config,
    `<busconfig><type>session</type><listen>${address}</listen><auth>EXTERNAL</auth>
     <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
     </busconfig>`,
  );
  const daemon: ChildProcess = spawn('dbus-daemon', [`--config-file=${config}`, '--nofork', '--nopidfile', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  await new Promise<void>((ready, fail) => {
    daemon.once('error', fail);
    daemon.stdout!.once('data', () => ready());
  });
  return { address, stop: () => void daemon.kill() };
}

/** Starts the program with `args` on `bus` and waits for it to end. */
export function secondStart(
  profile: Profile,
  bus: SessionBus,
  args: string[],
  program: string = binary,
): Promise<{ status: number | null; output: string }> {
  const second = spawn(program, args, {
    // The bare bus has no accessibility bus for the toolkit to find.
    env: { ...process.env, ...profile.env, DBUS_SESSION_BUS_ADDRESS: bus.address, NO_AT_BRIDGE: '1' },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  second.stdout!.on('data', (chunk) => (output += chunk));
  second.stderr!.on('data', (chunk) => (output += chunk));
  return new Promise((done) => second.once('exit', (status) => done({ status, output })));
}
