import { act, fireEvent, render, screen } from '@testing-library/preact';
import { describe, expect, it } from 'vitest';
import { App } from './App';
import { setUpComponentTests } from './component-test';
import { FakeHost } from './fake-host';
import { TAKE_OPEN_REQUESTS } from './open-requests';

const settle = () => act(() => new Promise((done) => setTimeout(done, 0)));
// The window has other status lines (removal offers); this is the store's.
const storeNotice = () => screen.queryAllByRole('status').find((line) => line.classList.contains('store-notice')) ?? null;

function start(notice: () => unknown) {
  const host = new FakeHost({
    load_app_data: () => '{"feeds":[],"tiles":[]}',
    save_app_data: () => null,
    item_store_notice: notice,
    [TAKE_OPEN_REQUESTS]: () => [],
  });
  render(<App />);
  return host;
}

const NOTICE =
  'The item store /home/u/.local/share/com.quorvelrss.dev/items.sqlite is in use by another program (database is locked); it was left as it is, and this run works on a copy of its items and read marks: read marks made now are kept only until the program ends.';

describe("the item store's notice", () => {
  setUpComponentTests();

  it('shows the host’s words once, as a status line, until dismissed', async () => {
    const host = start(() => NOTICE);
    await screen.findByText(NOTICE);
    const line = storeNotice();
    expect(line?.querySelector('p')!.textContent).toBe(NOTICE);
    await settle();
    expect(host.callsOf('item_store_notice')).toHaveLength(1);
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss this notice' }));
    expect(storeNotice()).toBeNull();
  });

  it.each([
    ['no notice', () => null],
    ['a host that cannot answer', () => Promise.reject('command item_store_notice failed')],
  ])('shows nothing for %s', async (_what, notice) => {
    start(notice);
    await screen.findByRole('heading', { level: 2 });
    await settle();
    expect(storeNotice()).toBeNull();
  });
});
