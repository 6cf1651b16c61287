export { default } from "./TemplatesScreen";
