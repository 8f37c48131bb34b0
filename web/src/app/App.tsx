import { useCallback, useEffect, useState } from "react";
import { auth, settingsApi } from "../api/calls";
import { isAbort, isUnauthorized } from "../api/request";
import type { Settings, User } from "../api/types";
import { SetupScreen } from "../auth/SetupScreen";
import { SignInScreen } from "../auth/SignInScreen";
import { ErrorBanner } from "../components/ErrorBanner";
import { Toast, type ToastMessage } from "../components/Toast";
import { currentMonth } from "../format/month";
import { ManageView } from "../manage/ManageView";
import { MonthHeader } from "../month/MonthHeader";
import { MonthView } from "../month/MonthView";
import { AppContext, type AppState } from "./AppContext";
import { DEFAULT_SETTINGS, knownSettings } from "./defaults";
import { Header } from "./Header";
import { useRoute } from "./routing";
import { ReportScreen, SettingsScreen } from "./screens";
import { useTheme } from "./theme";
import { useMonthData } from "./useMonthData";

/** Start-up: who is signed in decides between loading, setup, sign-in and the application. */
export default function App() {
  const [user, setUser] = useState<User | null | undefined>(undefined);
  const [needsSetup, setNeedsSetup] = useState(false);
  const [settings, setSettings] = useState<Settings>(DEFAULT_SETTINGS);
  const [month, setMonth] = useState(currentMonth);
  const [view, navigate] = useRoute();
  const [error, setError] = useState("");
  const [toast, setToast] = useState<ToastMessage | null>(null);
  const dark = useTheme(settings.color_mode);

  useEffect(() => {
    auth
      .me()
      .then(setUser)
      .catch(async () => {
        try {
          if ((await auth.setupStatus()).needs_setup) setNeedsSetup(true);
        } catch {
          // Start-up never shows an error; without an answer the sign-in screen is the guess.
        }
        setUser(null);
      });
  }, []);

  const userId = user?.id;
  useEffect(() => {
    if (userId === undefined) return;
    settingsApi
      .get()
      .then((reply) => setSettings(knownSettings(reply)))
      .catch(() => undefined);
  }, [userId]);

  const handleError = useCallback((e: unknown) => {
    if (isAbort(e)) return;
    if (isUnauthorized(e)) return setUser(null);
    setError(e instanceof Error ? e.message : String(e));
  }, []);

  const showToast = useCallback((text: string) => setToast({ text, id: Date.now() + Math.random() }), []);
  const clearToast = useCallback(() => setToast(null), []);
  const data = useMonthData(user, month, handleError);

  const state: AppState | null = user
    ? { user, settings, setSettings, view, navigate, month, setMonth, ...data, handleError, showToast }
    : null;

  if (user === undefined) return <p className="muted center startup">Loading…</p>;
  const signedIn = (next: User) => {
    setNeedsSetup(false);
    setUser(next);
  };
  if (!state) return needsSetup ? <SetupScreen onSignedIn={signedIn} /> : <SignInScreen onSignedIn={signedIn} />;

  const toggleTheme = async () => {
    try {
      const saved = await settingsApi.put({ ...settings, color_mode: dark ? "light" : "dark" });
      setSettings(knownSettings(saved));
    } catch (e) {
      handleError(e);
    }
  };
  const signOut = async () => {
    await auth.logout().catch(() => undefined);
    setUser(null);
  };

  return (
    <AppContext.Provider value={state}>
      <div className="app">
        <Header
          user={state.user}
          view={view}
          dark={dark}
          navigate={navigate}
          onToggleTheme={toggleTheme}
          onSignOut={signOut}
        >
          {view === "month" && <MonthHeader />}
        </Header>
        <main className="app-main">
          {error && <ErrorBanner message={error} onDismiss={() => setError("")} />}
          {view === "month" && <MonthView />}
          {view === "manage" && <ManageView />}
          {view === "report" && <ReportScreen />}
          {view === "settings" && <SettingsScreen />}
        </main>
        <Toast toast={toast} onGone={clearToast} />
      </div>
    </AppContext.Provider>
  );
}
