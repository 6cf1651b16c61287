export { WorkshopScreen as default } from "./WorkshopScreen";
