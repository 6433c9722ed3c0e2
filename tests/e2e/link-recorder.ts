// Makes a test profile's desktop send http and https links to a recording
// script instead of a browser: the program opens links through the desktop's
// default handler, so this is how a test sees which link reached it.

import { chmodSync, existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Profile } from './harness';

export interface LinkRecorder {
  /** The links the desktop handed to the handler so far, in order. */
  links(): string[];
}

export function installLinkRecorder(profile: Profile): LinkRecorder {
  const log = join(profile.root, 'opened-links.txt');
  const script = join(profile.root, 'record-link.sh');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);

  const applications = join(profile.env.XDG_DATA_HOME, 'applications');
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, 'quorvel-test-recorder.desktop'),
    [
      '[Desktop Entry]',
      'Type=Application',
      'Name=Link recorder',
      `Exec=${script} %u`,
      'NoDisplay=true',
      'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
      '',
    ].join('\n'),
  );
  writeFileSync(
    join(profile.env.XDG_CONFIG_HOME, 'mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=quorvel-test-recorder.desktop\nx-scheme-handler/https=quorvel-test-recorder.desktop\n',
  );
  return {
    links: () => (existsSync(log) ? readFileSync(log, 'utf8').split('\n').filter(Boolean) : []),
  };
}
