import { describe, expect, it } from "vitest";
import { configFolderOf, decodeStoredPath, encodeStoredPath } from "./paths";

const ROOT = "/home/prof/.zrgen";

describe("stored form of paths", () => {
  it.each([
    [ROOT, "/home/prof/.zrgen/generated", "generated"],
    [ROOT, "/HOME/Prof/.zrgen/Séries/6eme", "Séries/6eme"],
    [ROOT + "/", "/home/prof/.zrgen/images/", "images"],
    ["C:\\Users\\prof\\.zrgen", "c:\\users\\prof\\.zrgen\\Generated\\A", "Generated/A"],
    [ROOT, "  /srv/partage/pdf  ", "/srv/partage/pdf"],
    [ROOT, "/home/prof/.zrgenX/a", "/home/prof/.zrgenX/a"],
    [ROOT, "", null],
    [ROOT, "   ", null],
  ])("root %s, path %j is written %j", (root, path, stored) => {
    expect(encodeStoredPath(root, path)).toBe(stored);
  });

  it.each([
    ["generated", "/home/prof/.zrgen/generated"],
    ["images\\Fonctionnelles\\x.png", "/home/prof/.zrgen/images/Fonctionnelles/x.png"],
    ["{root}/images", "/home/prof/.zrgen/images"],
    ["{root}\\styles\\a", "/home/prof/.zrgen/styles/a"],
    ["/srv/partage", "/srv/partage"],
    ["C:\\Data\\x", "C:\\Data\\x"],
    ["\\\\serveur\\partage", "\\\\serveur\\partage"],
    ["", "DEFAULT"],
    [null, "DEFAULT"],
    [42, "DEFAULT"],
  ])("stored %j reads back as %j", (stored, path) => {
    expect(decodeStoredPath(ROOT, stored, "DEFAULT")).toBe(path);
  });

  it("a folder inside the root survives the round trip", () => {
    const p = "/home/prof/.zrgen/generated/2026";
    expect(decodeStoredPath(ROOT, encodeStoredPath(ROOT, p), "")).toBe(p);
  });

  it("the configuration folder has forward slashes and no doubled separator", () => {
    expect(configFolderOf("C:\\Users\\prof\\.zrgen\\")).toBe("C:/Users/prof/.zrgen/config");
    expect(configFolderOf("/home/prof/.zrgen/")).toBe("/home/prof/.zrgen/config");
  });
});
