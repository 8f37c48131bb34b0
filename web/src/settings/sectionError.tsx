import { useCallback, useState } from "react";
import { isUnauthorized } from "../api/request";
import { useApp } from "../app/AppContext";

/**
 * A settings tab's own error line: failures show there, never in the application's banner,
 * except a 401, which goes to the application's handler and so back to sign-in.
 */
export function useSectionError(): [string, (error: unknown, fallback: string) => void, () => void] {
  const { handleError } = useApp();
  const [message, setMessage] = useState("");
  const fail = useCallback(
    (error: unknown, fallback: string) => {
      if (isUnauthorized(error)) return handleError(error);
      setMessage((error instanceof Error && error.message) || fallback);
    },
    [handleError],
  );
  const clear = useCallback(() => setMessage(""), []);
  return [message, fail, clear];
}

export function SectionError({ message }: { message: string }) {
  if (!message) return null;
  return (
    <p className="form-error" role="alert">
      {message}
    </p>
  );
}
