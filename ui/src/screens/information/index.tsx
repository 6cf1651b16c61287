export { default } from "./InformationScreen";
