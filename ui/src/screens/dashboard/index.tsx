export { default } from "./DashboardScreen";
