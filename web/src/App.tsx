export default function App() {
  return (
    <div className="app">
      <header className="app-header">
        <h1 className="app-title">Kelvra</h1>
      </header>
      <main className="app-main">
        <p className="muted">Loading…</p>
      </main>
    </div>
  );
}
