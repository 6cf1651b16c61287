export { default } from "./GeneratorScreen";
