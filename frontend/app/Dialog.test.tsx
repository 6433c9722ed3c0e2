import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { useState } from 'preact/hooks';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { Dialog } from './Dialog';

afterEach(cleanup);

/** An opener button and the dialog it shows, with two fields. */
function Page({ onClose }: { onClose?: () => void }) {
  const [open, setOpen] = useState(false);
  const close = () => {
    onClose?.();
    setOpen(false);
  };
  return (
    <div>
      <button id="opener" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && (
        <Dialog name="feed-manager" title="Manage Feeds" onClose={close}>
          <input id="first" />
          <input id="second" />
        </Dialog>
      )}
    </div>
  );
}

const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement!, { key: 'Tab', shiftKey });

describe('Dialog', () => {
  it('is a named modal dialog that takes the focus, keeps Tab inside and gives the focus back on Escape', async () => {
    const closed = vi.fn();
    const view = render(<Page onClose={closed} />);
    const opener = view.container.querySelector<HTMLButtonElement>('#opener')!;
    opener.focus();
    await act(() => {
      opener.click();
    });
    await act(() => new Promise((done) => setTimeout(done, 0)));
    const dialog = view.getByRole('dialog', { name: 'Manage Feeds' });
    expect(dialog.getAttribute('aria-modal')).toBe('true');
    const close = view.getByRole('button', { name: 'Close' });
    expect(document.activeElement).toBe(close);

    // Tab from the last field goes round to ×, Shift+Tab from × to the last field.
    document.getElementById('second')!.focus();
    tab();
    expect(document.activeElement).toBe(close);
    tab(true);
    expect(document.activeElement).toBe(document.getElementById('second'));

    await act(() => {
      fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    });
    expect(closed).toHaveBeenCalledTimes(1);
    expect(view.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
