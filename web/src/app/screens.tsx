// The report and settings screens. Each is a one-line swap for its real screen once built, e.g.
//   export { ReportScreen } from "../report/ReportScreen";
import { ComingSoon } from "../placeholder/ComingSoon";

export const SettingsScreen = () => <ComingSoon title="Settings" />;
export { ReportScreen } from "../report/ReportScreen";
