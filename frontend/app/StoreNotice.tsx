// The status line that says, once per start, that stored items or read marks
// could not be used as they are (and what was kept where), in the host's words.

/** The host's notice about the item store, until the user dismisses it. */
export function StoreNotice({ text, onDismiss }: { text: string; onDismiss: () => void }) {
  return (
    <div class="store-notice" role="status">
      <p>{text}</p>
      <button type="button" class="store-notice-dismiss" aria-label="Dismiss this notice" title="Dismiss" onClick={onDismiss}>
        ×
      </button>
    </div>
  );
}
