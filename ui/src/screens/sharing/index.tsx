export { default } from "./SharingScreen";
