import type { FormEvent, ReactNode } from "react";

/** The centred card of the setup and sign-in screens, with the form's own error line. */
export function AuthCard({
  lead,
  error,
  onSubmit,
  children,
}: {
  lead?: string;
  error: string;
  onSubmit: () => void;
  children: ReactNode;
}) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  return (
    <main className="auth-screen">
      <form className="auth-card" onSubmit={submit}>
        <h1 className="auth-title">Kelvra</h1>
        {lead && <p className="muted">{lead}</p>}
        {children}
        {error && (
          <p className="form-error" role="alert">
            {error}
          </p>
        )}
      </form>
    </main>
  );
}

export function errorText(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}
