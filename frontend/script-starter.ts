// Build step of index.html (used by vite.config.ts): the page's script starts
// once the first view written out in index.html has been painted, instead of
// from a module script tag. The engine runs a script that arrives before its
// first frame ahead of that frame, and fetching, compiling and running it
// there held the first paint back by about 10 ms. A page that shows no frames
// (hidden) starts it at once, or when it becomes visible. The script's load
// event, after it has run and rendered, sets window.__quorvelStarted and the
// mark "quorvel:script-evaluated".

const MODULE_SCRIPT = /<script type="module"[^>]*src="([^"]+)"[^>]*><\/script>/;

/** The page with its module script tag replaced by a starter that adds it after the first paint. */
export function startScriptAfterFirstPaint(html: string): string {
  const source = MODULE_SCRIPT.exec(html)?.[1];
  if (!source) throw new Error('index.html has no module script to start after the first paint');
  const starter =
    `<script>(() => {` +
    `let started = false;` +
    `const start = () => {` +
    `if (started) return; started = true;` +
    `const script = document.createElement('script');` +
    `script.type = 'module'; script.crossOrigin = ''; script.src = ${JSON.stringify(source)};` +
    `script.addEventListener('load', () => { window.__quorvelStarted = true; performance.mark('quorvel:script-evaluated'); });` +
    `document.head.append(script);` +
    `};` +
    // The frame's callbacks run before its paint, a task queued from them after it.
    `if (document.visibilityState === 'hidden') start(); else requestAnimationFrame(() => setTimeout(start));` +
    `document.addEventListener('visibilitychange', start, { once: true });` +
    `})();</script>`;
  return html.replace(MODULE_SCRIPT, () => starter);
}
