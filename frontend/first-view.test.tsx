// The page's first view is written out in index.html so that it paints before
// the script runs; it must be what App first renders, or the window would
// jump (or show the header twice) once the script takes over.
import { readFileSync } from 'node:fs';
import { render as preactRender } from 'preact';
import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { App } from './app/App';
import { deferred, FakeHost } from './app/fake-host';
import { TAKE_OPEN_REQUESTS } from './app/open-requests';

const page = new DOMParser().parseFromString(readFileSync('frontend/index.html', 'utf8'), 'text/html');
const firstView = page.getElementById('root')!.innerHTML;

// A host whose stored document has not arrived yet.
const loadingHost = () => new FakeHost({ load_app_data: () => deferred().promise, [TAKE_OPEN_REQUESTS]: () => [] });

describe('the first view in index.html', () => {
  afterEach(() => {
    cleanup();
    FakeHost.uninstall();
    document.body.innerHTML = '';
  });

  it('is the markup App renders while the stored document is still loading', () => {
    loadingHost();
    const { container } = render(<App />);
    expect(container.innerHTML).toBe(firstView);
  });

  it('asks early for what App asks at start, and App then uses the early answers', async () => {
    const early = page.querySelector('head script:not([type])')!.textContent!;
    const startCalls = (host: FakeHost) => host.calls.filter((call) => call.cmd !== TAKE_OPEN_REQUESTS && call.cmd !== 'item_store_notice');
    const late = loadingHost();
    render(<App />);
    const asked = startCalls(late);
    cleanup();

    const host = loadingHost()
      .on('load_app_data', () => '{"feeds":[],"tiles":[]}')
      .on('save_app_data', () => null)
      .on('keep_stored_feeds', () => null);
    new Function(early)();
    expect(startCalls(host)).toEqual(asked);
    render(<App />);
    await act(() => new Promise((done) => setTimeout(done, 0)));
    expect(document.querySelector('.empty-state')).not.toBeNull();
    expect(startCalls(host).filter((call) => asked.some((first) => first.cmd === call.cmd))).toEqual(asked);
    expect(window.__quorvelEarly).toBeUndefined();
  });

  it('is taken over by the first render: the same elements, not a second copy', async () => {
    loadingHost();
    document.body.innerHTML = `<div id="root">${firstView}</div>`;
    const root = document.getElementById('root')!;
    const header = root.querySelector('header');
    await act(() => preactRender(<App />, root));
    expect(root.innerHTML).toBe(firstView);
    expect(root.querySelector('header')).toBe(header);
  });
});
