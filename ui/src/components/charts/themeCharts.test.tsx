// Bars as the teacher reads them: a label cut to fit keeps its full text as a tooltip, and
// figures are written with a decimal comma.
import { cleanup, render } from "@testing-library/react";
import { afterEach, expect, it } from "vitest";
import { BarChart } from "./ThemeCharts";

afterEach(cleanup);

it("a cut label has its full text as a tooltip; decimals with a comma", () => {
  const { container } = render(<BarChart title="Taux" unit="%" slices={[{ label: "Tables de multiplication et division", count: 72.5 }, { label: "Aires", count: 40 }]} />);
  const labels = [...container.querySelectorAll("text.axis")].filter((t) => t.getAttribute("text-anchor") === "end");
  expect(labels.map((t) => t.childNodes[0].textContent)).toEqual(["Tables de multiplicat…", "Aires"]);
  expect(labels.map((t) => t.querySelector("title")?.textContent)).toEqual(["Tables de multiplication et division", "Aires"]);
  expect(container.textContent).toContain("72,5%");
  expect(container.textContent).not.toContain("72.5");
});
