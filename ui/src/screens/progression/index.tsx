export { default } from "./ProgressionScreen";
