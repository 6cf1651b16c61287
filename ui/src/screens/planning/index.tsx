export { default } from "./PlanningScreen";
