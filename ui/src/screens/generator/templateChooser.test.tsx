// The template chooser's compartment filter, over a stand-in bridge: a bank of level/folder/file
// (the folder is the compartment) and one of level/compartment/category/file.
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { installStandInBridge } from "../progression/standInBridge";
import { TemplateChooser } from "./TemplateChooser";

const entry = (relativePath: string, category: string, compartment?: string) => ({ name: relativePath.split("/").pop()!, path: `/bank/${relativePath}`, relativePath, category, compartment, theme: "" });
const list = [
  entry("6eme/Nombres_entiers/multiplication.sty", "Nombres_entiers"),
  entry("6eme/Proportionnalite/pourcentage.sty", "Proportionnalite"),
  entry("6eme/Geometrie/Angles/mesure.sty", "Angles", "Geometrie"),
];
installStandInBridge((cmd) => ({ ok: true, value: cmd === "list_templates_multi" ? list : null }));
afterEach(cleanup);

describe("the template chooser", () => {
  it("filters by compartment, the folder under the level when a bank has no other", async () => {
    render(<TemplateChooser slot={0} banks={[{ path: "/bank", label: "", isDefault: true }]} fusion="merge" classe="6eme" classLevels={["6eme"]} technoLevels={[]} previewsDir="" previewTemplate="" lualatexHint="" twoPass={[]} onChoose={() => undefined} onClose={() => undefined} />);
    const filter = (await screen.findByLabelText("Compartiment", undefined, { timeout: 8000 })) as HTMLSelectElement;
    expect([...filter.options].map((o) => o.text)).toEqual(["Tous les compartiments", "Geometrie", "Nombres entiers", "Proportionnalite"]);
    fireEvent.change(filter, { target: { value: "Nombres_entiers" } });
    const dialog = screen.getByRole("dialog");
    expect(within(dialog).queryByText(/pourcentage/)).toBeNull();
    within(dialog).getAllByText(/multiplication/);
  });
});
