// The built page starts its script from a small inline one once the first
// view has been painted; a fault there leaves the window on its static first
// view for good, or runs the program twice.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { startScriptAfterFirstPaint } from './script-starter';

const built = `<html><head><script type="module" crossorigin src="/assets/index-abc.js"></script></head><body></body></html>`;

function runStarter(): void {
  const html = startScriptAfterFirstPaint(built);
  expect(html).not.toContain('type="module"');
  new Function(/<script>([\s\S]*?)<\/script>/.exec(html)![1])();
}

const started = () => Array.from(document.head.querySelectorAll('script')).map((s) => s.getAttribute('src'));

describe('the script starter in the built page', () => {
  afterEach(() => {
    document.head.innerHTML = '';
    vi.restoreAllMocks();
    vi.useRealTimers();
  });

  it.each([
    { visibility: 'visible', beforeFrame: [], afterFrame: ['/assets/index-abc.js'] },
    { visibility: 'hidden', beforeFrame: ['/assets/index-abc.js'], afterFrame: ['/assets/index-abc.js'] },
  ] as const)('starts the script once on a $visibility page', ({ visibility, beforeFrame, afterFrame }) => {
    vi.useFakeTimers();
    vi.spyOn(document, 'visibilityState', 'get').mockReturnValue(visibility);
    const frames: FrameRequestCallback[] = [];
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback));
    runStarter();
    expect(started()).toEqual(beforeFrame);
    // The frame's callbacks run before its paint: still nothing started.
    for (const frame of frames.splice(0)) frame(0);
    expect(started()).toEqual(beforeFrame);
    vi.runAllTimers();
    expect(started()).toEqual(afterFrame);
    // Becoming visible (or hidden) later starts nothing more.
    document.dispatchEvent(new Event('visibilitychange'));
    vi.runAllTimers();
    expect(started()).toEqual(afterFrame);
  });

  it('starts the script when a page that showed no frame becomes visible', () => {
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0);
    runStarter();
    expect(started()).toEqual([]);
    document.dispatchEvent(new Event('visibilitychange'));
    expect(started()).toEqual(['/assets/index-abc.js']);
  });

  it('marks the run once the script has run', () => {
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation(() => 0);
    runStarter();
    document.dispatchEvent(new Event('visibilitychange'));
    const script = document.head.querySelector('script')!;
    expect(script.type).toBe('module');
    expect((window as { __quorvelStarted?: boolean }).__quorvelStarted).toBeUndefined();
    script.dispatchEvent(new Event('load'));
    expect((window as { __quorvelStarted?: boolean }).__quorvelStarted).toBe(true);
    expect(performance.getEntriesByName('quorvel:script-evaluated')).toHaveLength(1);
  });

  it('refuses a page without a module script', () => {
    expect(() => startScriptAfterFirstPaint('<html><head></head></html>')).toThrow(/no module script/);
  });
});
