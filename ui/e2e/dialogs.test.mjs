// The dialogs with the keyboard only, in headless Chromium against the browser host: every dialog
// that takes typed values, opened from its button with Enter, takes the focus on its first field,
// keeps Tab and Shift+Tab inside, closes on Escape and gives the focus back to its button; with
// typed values Escape asks first ("Modifications non sauvegardées"), where "Annuler" keeps what
// was typed and "Abandonner" closes. A number field cleared and typed again shows what was typed
// ("24", never "024").
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { programOrSkip, screenshot, keptPaths } from "./support/program.mjs";
import { bridgeCommand, ensureClassLevel, startOnWorkspace, useProgram, waitForValue } from "./support/workspace.mjs";
import { ceiling } from "./lib/patience.mjs";

const found = programOrSkip();
const fixtures = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "fixtures");

// A class test of the class "6a", without results yet.
const EVALUATION = {
  id: "eval_15_09_2026_6a",
  classe: "6a",
  level: "6eme",
  date_created: "15_09_2026",
  date_min: "01_09_2026",
  date_max: "14_09_2026",
  question_count: 2,
  time_per_question: 1.5,
  questions: [
    { index: 0, date: "07_09_2026", theme: "Multiplication", enonce: "Calculer $6 \\times 9$", reponse: "$54$", details: "", prompt: "" },
    { index: 1, date: "10_09_2026", theme: "Aires", enonce: "Aire d'un carré de côté 3", reponse: "9", details: "", prompt: "" },
  ],
  status: "draft",
};

describe("dialogs with the keyboard in the browser host", { skip: found.skip }, () => {
  const s = useProgram(found.bin, "vz-dialogs-ws-");
  let page;
  const main = () => page.locator("main.content");
  const dialog = (name) => page.getByRole("dialog", { name, exact: true });
  /** True when the dialog's label is `name` (a text, or a pattern for a title naming its subject). */
  const named = (name, label) => (name instanceof RegExp ? name.test(label ?? "") : label === name);
  const question = () => dialog("Modifications non sauvegardées");
  /** The name of the dialog holding the focus, or null. */
  const focusDialog = () => page.evaluate(() => document.activeElement?.closest("[role=dialog]")?.getAttribute("aria-label") ?? null);

  // Focus moves a moment after a dialog opens or closes (once the key that did it is over): these
  // wait for it, up to ceiling(5 s).
  const focused = (locator) =>
    locator.evaluate((el, ms) => new Promise((done) => {
      const until = Date.now() + ms;
      const look = () => (el === document.activeElement || Date.now() > until ? done(el === document.activeElement) : setTimeout(look, 20));
      look();
    }), ceiling(5000));
  const focusDialogSoon = async (name) => {
    const until = Date.now() + ceiling(5000);
    let label = await focusDialog();
    while (!named(name, label) && Date.now() < until) {
      await new Promise((r) => setTimeout(r, 20));
      label = await focusDialog();
    }
    return label;
  };
  const key = (k) => () => page.keyboard.press(k);
  const button = (name) => () => main().getByRole("button", { name, exact: true });
  /** The field labelled `label` in a dialog. */
  const field = (label) => (d) => d.getByLabel(label);

  /** Types `text` into the field `field` answers in the dialog (after Ctrl+A with `clear`). */
  const typeInto = (field, text, clear = false) => async (d) => {
    const f = field(d);
    await f.focus();
    if (clear) await page.keyboard.press("Control+A");
    await page.keyboard.type(text);
    return f;
  };
  /** Chooses the next option of the list `label` with the arrow key. */
  const nextOption = (label) => async (d) => {
    const list = d.getByLabel(label);
    await list.focus();
    const before = await list.inputValue();
    await page.keyboard.press("ArrowDown");
    assert.notEqual(await list.inputValue(), before, `${label}: ArrowDown chose another option`);
    return list;
  };

  async function open(opener, name) {
    await opener.focus();
    await page.keyboard.press("Enter");
    await dialog(name).waitFor();
  }

  /**
   * Walks the dialog `name` opened by `opener`: focus on `first`, Tab kept inside, Escape with
   * nothing typed, then `type` (keyboard only, answers the field typed in) and Escape with typed
   * values: "Annuler" keeps them, "Abandonner" closes.
   */
  async function walk({ name, opener, first, type }) {
    await opener().waitFor();
    await open(opener(), name);
    const d = dialog(name);
    assert.ok(await focused(first(d)), `${name}: the focus is on the first field`);
    for (let i = 0; i < 14; i++) {
      await page.keyboard.press("Tab");
      assert.ok(named(name, await focusDialog()), `${name}: Tab ${i + 1} stays in the dialog`);
    }
    for (let i = 0; i < 4; i++) {
      await page.keyboard.press("Shift+Tab");
      assert.ok(named(name, await focusDialog()), `${name}: Shift+Tab ${i + 1} stays in the dialog`);
    }
    await page.keyboard.press("Escape");
    await d.waitFor({ state: "detached" });
    assert.ok(await focused(opener()), `${name}: the focus is back on its button`);

    await open(opener(), name);
    const typed = await type(d);
    const value = await typed.inputValue();
    await page.keyboard.press("Escape");
    await question().waitFor();
    await question().getByText("a des modifications non sauvegardées. Que souhaitez-vous faire avant de fermer ?").waitFor();
    assert.ok(await focused(question().getByRole("button", { name: "Annuler" })), `${name}: the question's focus is on Annuler`);
    await screenshot(page, `dialogs-${String(name).replace(/\W+/g, "-")}-question`);
    await page.keyboard.press("Enter");
    await question().waitFor({ state: "detached" });
    assert.ok(named(name, await focusDialogSoon(name)), `${name}: back in the dialog`);
    assert.equal(await typed.inputValue(), value, `${name}: what was typed is kept`);
    await page.keyboard.press("Escape");
    await question().waitFor();
    await page.keyboard.press("Tab");
    assert.ok(await focused(question().getByRole("button", { name: "Abandonner" })));
    await page.keyboard.press("Enter");
    await d.waitFor({ state: "detached" });
    assert.equal(await question().count(), 0);
    assert.ok(await focused(opener()), `${name}: the focus is back on its button after discarding`);
  }

  /** The screens in turn (`go` opens one, or prepares what its dialogs need), then each dialog. */
  const SCREENS = [
    {
      what: "the frame",
      go: async () => {},
      dialogs: [{ name: "Signaler un bug", opener: () => page.getByRole("button", { name: "Signaler un bug" }), first: field("Message *"), type: typeInto(field("Message *"), "Le bouton ne répond pas") }],
    },
    {
      what: "planning",
      go: async () => {
        await key("Control+5")();
        await main().getByRole("button", { name: /6e A/ }).click();
      },
      dialogs: [
        { name: "Nouvelle classe", opener: button("Ajouter une classe"), first: field("Identifiant"), type: typeInto(field("Identifiant"), "6e-b") },
        { name: "Modifier la classe 6e A", opener: button("Modifier"), first: field("Libellé"), type: typeInto(field("Libellé"), " bis") },
        { name: "Ajouter une règle de réutilisation", opener: button("Ajouter une règle de réutilisation"), first: field("Cible : classe"), type: nextOption("Cible : jour") },
      ],
    },
    {
      what: "progression",
      go: async () => {
        await main().getByRole("button", { name: "Configurer la progression", exact: true }).click();
        await main().getByRole("heading", { name: "Progression", exact: true }).waitFor();
        await waitForValue(main().getByLabel("Classe"), "6a");
        await main().getByLabel(/^multiplication/).check();
      },
      dialogs: [{ name: /^Paramètres — multiplication/, opener: () => main().getByRole("button", { name: /^Paramètres avancés/ }), first: field("Espacement cible (séances)"), type: typeInto(field("Espacement cible (séances)"), "4") }],
    },
    {
      what: "evaluation",
      go: key("Control+4"),
      dialogs: [
        {
          name: "Créer une évaluation",
          opener: button("Créer une évaluation"),
          first: field("Classe"),
          type: async (d) => {
            const count = d.getByLabel("Nombre de questions");
            await count.focus();
            await page.keyboard.press("Control+A");
            await page.keyboard.press("Backspace");
            assert.equal(await count.inputValue(), "", "an emptied field stays empty");
            await page.keyboard.type("24");
            assert.equal(await count.inputValue(), "24");
            await page.keyboard.press("Tab");
            assert.equal(await count.inputValue(), "24", "24 stays 24 when the field is left");
            await count.focus();
            await page.keyboard.press("Control+A");
            await page.keyboard.type("2");
            await page.keyboard.press("Shift+Tab");
            assert.equal(await count.inputValue(), "3", "brought to the minimum when left");
            return count;
          },
        },
        {
          name: "Saisie des résultats",
          opener: button("Saisir les résultats"),
          first: field("Nombre de participants"),
          type: typeInto(field("Nombre de participants"), "24", true),
          before: async () => {
            await main().getByRole("tab", { name: "Liste" }).click();
            await main().locator(".eval-list tbody tr", { hasText: "6e A" }).click();
          },
        },
        { name: "Dupliquer vers une autre classe", opener: button("Dupliquer vers une autre classe"), first: field("Classe cible"), type: typeInto(field("Classe cible"), "5e-b") },
      ],
    },
    {
      what: "generator",
      go: async () => {
        await key("Control+2")();
        await main().getByLabel("Classe", { exact: true }).selectOption("6eme");
        await main().getByLabel("Date de la série").fill("2026-09-15");
        await main().getByRole("button", { name: "Nouvelle série", exact: true }).first().click();
        await main().getByRole("tab", { name: /^Q1\b/ }).waitFor();
      },
      dialogs: [
        // An empty question: "Générer" asks for its theme.
        { name: "Thème de la question", opener: button("Générer"), first: field("Thème de la question"), type: typeInto(field("Thème de la question"), "Fractions") },
        { name: "Signaler / suggérer sur cette ZR", opener: button("Signaler / suggérer sur cette ZR"), first: field("Message"), type: typeInto(field("Pseudonyme"), "Prof") },
        { name: "Demander une nouvelle Question Flash", opener: button("Demander une nouvelle Question Flash"), first: field("Thème demandé"), type: typeInto(field("Thème demandé"), "Aires") },
        {
          name: "Améliorer la question",
          // A question with a statement, typed into its editor.
          opener: () => main().getByRole("button", { name: "Améliorer", exact: true }),
          first: field("Instruction"),
          type: typeInto(field("Instruction"), "Plus court"),
          before: async () => {
            const editor = main().locator(".latex-field", { has: page.locator(".latex-label", { hasText: "Énoncé" }) }).locator(".cm-content");
            await editor.click();
            await page.keyboard.type("Calculer 3 + 4");
            await main().locator("h1").click();
            await main().getByRole("tab", { name: /^Q1\b/ }).locator("small", { hasText: "avec énoncé" }).waitFor();
          },
        },
      ],
    },
    {
      what: "templates",
      go: async () => {
        await key("Control+3")();
        const tpl = page.locator('main[data-screen="templates"]');
        await tpl.getByRole("listbox", { name: "Templates" }).getByRole("option", { name: /developpement/ }).click();
      },
      dialogs: [
        { name: "Créer un nouveau template", opener: button("Créer un nouveau template"), first: field("Nom du template"), type: typeInto(field("Nom du template"), "addition_entiers") },
        {
          name: "Créer un template depuis une question avec l'IA",
          opener: button("Créer un template depuis une question avec l'IA"),
          first: field("Énoncé de la question concrète"),
          type: typeInto(field("Thème"), " et calcul"),
        },
        { name: "Signaler un problème", opener: button("Signaler un problème"), first: (d) => d.getByRole("radio", { name: "Problème" }), type: typeInto(field("Description *"), "La réponse est fausse") },
        {
          name: "Ajouter une variable",
          opener: () => main().getByRole("form", { name: "Édition du template" }).getByRole("button", { name: "Variable", exact: true }),
          first: field(/Nom/),
          type: typeInto(field(/^Nom/), "p"),
          before: () => main().getByRole("button", { name: "Éditer le template" }).click(),
        },
      ],
    },
  ];

  it("starts on a new workspace with a class, a class test and templates", async () => {
    page = s.page;
    await startOnWorkspace(page, s.program.url, s.root);
    fs.cpSync(path.join(fixtures, "templates"), path.join(s.root, "inputs"), { recursive: true });
    fs.cpSync(path.join(fixtures, "ui-generator", "inputs"), path.join(s.root, "inputs"), { recursive: true });
    await ensureClassLevel(page, "6eme");
    const base = (await keptPaths(s.program.home)).generatedBasePath;
    assert.ok(base, "a generated base folder");
    const classConfig = { label: "6e A", level: "6eme", schedule: [{ day: "lun", slot: 1 }], validity: { start: "01_09_2026", end: "03_07_2027" } };
    const reply = await bridgeCommand(page, "upsert_planning_class", { generatedBase: base, classId: "6a", classConfig });
    assert.ok(reply.ok, JSON.stringify(reply));
    // Where the program files the tests of the class "6a".
    const folder = path.join(base, "6a", "evaluations");
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(path.join(folder, `${EVALUATION.id}.json`), JSON.stringify(EVALUATION, null, 2));
    await page.reload();
    await page.locator("nav.sidebar").waitFor();
  });

  for (const screen of SCREENS) {
    it(`${screen.what}: ${screen.dialogs.map((d) => String(d.name)).join(", ")}`, async () => {
      try {
        await screen.go();
        for (const d of screen.dialogs) {
          if (d.before) await d.before();
          await walk(d);
        }
      } catch (e) {
        await screenshot(page, `dialogs-failed-${screen.what}`);
        throw e;
      }
    });
  }

  it("Signaler un bug with an empty message says what is missing", async () => {
    const opener = page.getByRole("button", { name: "Signaler un bug" });
    const d = dialog("Signaler un bug");
    await open(opener, "Signaler un bug");
    const send = d.getByRole("button", { name: "Envoyer" });
    if (await send.isEnabled()) {
      await send.focus();
      await page.keyboard.press("Enter");
      await d.getByRole("alert").getByText("Décrivez le problème rencontré avant d'envoyer.").waitFor();
      assert.ok(await focused(d.getByLabel("Message *")), "the focus goes to the message");
    }
    await page.keyboard.press("Escape");
    await d.waitFor({ state: "detached" });
  });
});
