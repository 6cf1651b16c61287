export { default } from "./EvaluationScreen";
