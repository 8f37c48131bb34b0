/** The error line at the top of the main area; it stays until dismissed or replaced. */
export function ErrorBanner({ message, onDismiss }: { message: string; onDismiss: () => void }) {
  return (
    <div className="error-banner" role="alert">
      <span className="error-banner-text">{message}</span>
      <button type="button" className="icon-button" aria-label="Dismiss error" onClick={onDismiss}>
        ✕
      </button>
    </div>
  );
}
