import { describe, expect, it } from "vitest";

import type { LocalMod } from "../../api/content";
import {
  EMPTY_ICONS,
  chunks,
  iconOf,
  keepIconsFor,
  missingJarIcons,
  modTitle,
  remoteSources,
  withJarIcons,
  withRemoteIcons,
} from "./mod_list";

function mod(file: string, extra: Partial<LocalMod> = {}): LocalMod {
  return {
    file,
    ids: [],
    names: [],
    enabled: !file.endsWith(".disabled"),
    version: "",
    project_id: null,
    version_id: null,
    sha1: "",
    stamp: "10:Some(SystemTime { intervals: 1 })",
    update: null,
    icon_url: null,
    ...extra,
  };
}

const PNG = "data:image/png;base64,iVBORw0KGgo=";
const SVG = "data:image/svg+xml;base64,PHN2Zy8+";
const CDN = "https://cdn.modrinth.com/data/a/icon.png";

describe("modTitle", () => {
  it.each([
    [mod("a.jar", { names: ["Sodium"], ids: ["sodium"] }), "Sodium"],
    [mod("a.jar", { ids: ["sodium"] }), "sodium"],
    [mod("zoomify-2.11.jar.disabled"), "zoomify-2.11"],
  ])("names %j", (m, title) => expect(modTitle(m)).toBe(title));
});

describe("icons", () => {
  it("prefers the jar's own icon and falls back to the catalogue's", () => {
    let icons = withRemoteIcons(EMPTY_ICONS, [{ url: CDN, image: SVG }]);
    expect(iconOf(mod("a.jar", { icon_url: CDN }), icons)).toBe(SVG);
    icons = withJarIcons(icons, [{ file: "a.jar", image: PNG }]);
    expect(iconOf(mod("a.jar", { icon_url: CDN }), icons)).toBe(PNG);
    expect(iconOf(mod("b.jar"), icons)).toBeNull();
  });

  it("never keeps anything but an image data URL", () => {
    const icons = withJarIcons(EMPTY_ICONS, [
      { file: "a.jar", image: "javascript:alert(1)" },
      { file: "b.jar", image: "data:text/html;base64,PGI+" },
      { file: "c.jar", image: `${PNG}"><script>` },
    ]);
    expect(icons.jar.size).toBe(0);
  });

  it("asks for each catalogue address once and in batches the core accepts", () => {
    const mods = [mod("a.jar", { icon_url: CDN }), mod("b.jar", { icon_url: CDN }), mod("c.jar")];
    expect(remoteSources(mods)).toEqual([CDN]);
    expect(chunks(Array.from({ length: 50 }, (_, i) => i), 24).map((c) => c.length)).toEqual([24, 24, 2]);
  });
});

describe("a fresh list after an update", () => {
  it("keeps icons of unchanged jars, drops those of replaced or changed jars", () => {
    const before = [mod("sodium-0.5.3.jar"), mod("lithium.jar"), mod("iris.jar")];
    let icons = withJarIcons(EMPTY_ICONS, [
      { file: "sodium-0.5.3.jar", image: PNG },
      { file: "lithium.jar", image: PNG },
      { file: "iris.jar", image: PNG },
    ]);
    icons = withRemoteIcons(icons, [{ url: CDN, image: SVG }]);
    const after = [mod("sodium-0.5.8.jar"), mod("lithium.jar"), mod("iris.jar", { stamp: "11:Some(SystemTime { intervals: 2 })" })];
    const kept = keepIconsFor(before, after, icons);
    expect([...kept.jar.keys()]).toEqual(["lithium.jar"]);
    expect(kept.remote.get(CDN)).toBe(SVG);
    expect(missingJarIcons(after, kept)).toEqual(["sodium-0.5.8.jar", "iris.jar"]);
  });
});
