import { test } from "node:test";
test("browser tests run from this folder", () => {});
