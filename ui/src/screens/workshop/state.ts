// The workshop's state, kept while the application runs.
import { kept } from "../../lib/kept";
import { initialCount, type ChosenModel, type Count, type WorkshopKind } from "./model";

export interface Item {
  num: number;
  theme: string;
  enonce: string;
  reponse: string;
  details: string;
  sourceTemplate: string;
}

export interface Inspection {
  capacity: number;
  hasReponse: boolean;
  hasDetails: boolean;
  hasMetadata: boolean;
  detectedKind: string;
  hasTimer: boolean;
  usable: boolean;
  problems: string[];
  guidelines: string[];
}

export interface WorkshopState {
  step: 1 | 2 | 3 | 4;
  kind: WorkshopKind | null;
  model: ChosenModel | null;
  inspection: Inspection | null;
  count: Count;
  name: string;
  slideSeconds: number;
  basket: string[];
  items: Item[];
}

export const workshop = kept<WorkshopState>("workshop", () => ({
  step: 1,
  kind: null,
  model: null,
  inspection: null,
  count: initialCount(),
  name: "",
  slideSeconds: 20,
  basket: [],
  items: [],
}));
