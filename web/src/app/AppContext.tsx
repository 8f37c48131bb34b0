import { createContext, useContext } from "react";
import type { Settings, Task, User, YearMonth } from "../api/types";
import type { CompletionMap } from "../month/completionState";
import type { View } from "./routing";

/** What every screen of the signed-in application shares; provided by the application root. */
export interface AppState {
  user: User;
  settings: Settings;
  setSettings: (settings: Settings) => void;
  view: View;
  navigate: (view: View) => void;
  month: YearMonth;
  setMonth: (month: YearMonth) => void;
  tasks: Task[];
  setTasks: (update: (tasks: Task[]) => Task[]) => void;
  completions: CompletionMap;
  /** Changes the completion map only while `month` is still the selected month. */
  updateCompletions: (month: YearMonth, update: (map: CompletionMap) => CompletionMap) => void;
  loaded: boolean;
  loading: boolean;
  /** 401: back to sign-in; aborted loads: ignored; anything else: the error banner. */
  handleError: (error: unknown) => void;
  showToast: (text: string) => void;
}

export const AppContext = createContext<AppState | null>(null);

export function useApp(): AppState {
  const state = useContext(AppContext);
  if (!state) throw new Error("useApp outside the signed-in application");
  return state;
}
