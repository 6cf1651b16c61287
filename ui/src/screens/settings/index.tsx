export { default } from "./SettingsScreen";
