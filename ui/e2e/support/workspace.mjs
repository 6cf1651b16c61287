// Steps of the first use that several browser tests share.

/** Starts the program on a custom workspace root from the setup screen, skipping the import step. */
export async function startOnWorkspace(page, programUrl, root) {
  await page.goto(`${programUrl}#setup`);
  await page.getByText("Personnalisé", { exact: true }).click();
  await page.getByLabel("Dossier personnalisé").fill(root);
  await page.getByRole("button", { name: "Démarrer VIZaravu" }).click();
  await page.getByRole("button", { name: "Passer cette étape" }).click();
  await page.locator("nav.sidebar").waitFor();
}

/** In the settings' general tab, makes sure the class level exists (the back end may know it already). */
export async function ensureClassLevel(page, level) {
  await page.keyboard.press("Control+9");
  await page.getByRole("tab", { name: "Général" }).click();
  await page.getByLabel("Nouveau niveau").waitFor();
  if ((await page.locator(".chip", { hasText: new RegExp(`^${level}`) }).count()) === 0) {
    await page.getByLabel("Nouveau niveau").fill(level);
    await page.locator(".row", { has: page.getByLabel("Nouveau niveau") }).getByRole("button", { name: "Ajouter", exact: true }).click();
  }
  await page.locator(".chip", { hasText: level }).first().waitFor();
}
