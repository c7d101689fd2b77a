export { sections } from "./sections";
export type { Section } from "./sections";
