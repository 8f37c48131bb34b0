import { useRef, useState } from "react";
import { receiptUrl } from "../api/calls";
import { Confirm } from "../components/Confirm";

const ACCEPTED = ".pdf,.jpg,.jpeg,.png,.webp,.gif";

/** View, attach, replace or remove the receipt of a done month. */
export function ReceiptControls({
  title,
  receipt,
  uploading,
  onUpload,
  onRemove,
}: {
  title: string;
  receipt: string;
  uploading: boolean;
  onUpload: (file: File) => void;
  onRemove: () => void;
}) {
  const chooser = useRef<HTMLInputElement>(null);
  const [asking, setAsking] = useState(false);

  const input = (
    <input
      ref={chooser}
      type="file"
      accept={ACCEPTED}
      hidden
      aria-label={`Receipt file for "${title}"`}
      onChange={(event) => {
        const file = event.target.files?.[0];
        // Reset so that choosing the same file again still fires a change.
        event.target.value = "";
        if (file) onUpload(file);
      }}
    />
  );
  const choose = () => chooser.current?.click();

  if (!receipt) {
    return (
      <span className="receipt">
        {input}
        <button type="button" className="link-button" disabled={uploading} onClick={choose}>
          {uploading ? "⏳ Uploading…" : "📎 attach receipt"}
        </button>
      </span>
    );
  }
  return (
    <span className="receipt">
      {input}
      <a href={receiptUrl(receipt)} target="_blank" rel="noreferrer" aria-label="View receipt">
        📎 receipt
      </a>
      <button type="button" className="link-button" disabled={uploading} onClick={choose}>
        {uploading ? "Uploading…" : "replace"}
      </button>
      {asking ? (
        <Confirm
          question="Remove receipt?"
          yes="Remove"
          no="Cancel"
          danger
          onYes={() => {
            setAsking(false);
            onRemove();
          }}
          onNo={() => setAsking(false)}
        />
      ) : (
        <button type="button" className="link-button danger-text" onClick={() => setAsking(true)}>
          remove
        </button>
      )}
    </span>
  );
}
