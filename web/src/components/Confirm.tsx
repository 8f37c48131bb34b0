/** An inline question with a confirming and a withdrawing button. */
export function Confirm({
  question,
  yes,
  no,
  onYes,
  onNo,
  danger = false,
}: {
  question: string;
  yes: string;
  no: string;
  onYes: () => void;
  onNo: () => void;
  danger?: boolean;
}) {
  return (
    <span className="confirm" role="group" aria-label={question}>
      <span className="confirm-question">{question}</span>
      <button type="button" className={danger ? "small danger" : "small primary"} onClick={onYes}>
        {yes}
      </button>
      <button type="button" className="small" onClick={onNo}>
        {no}
      </button>
    </span>
  );
}
