// The report and settings screens.
export { ReportScreen } from "../report/ReportScreen";
export { SettingsScreen } from "../settings/SettingsScreen";
