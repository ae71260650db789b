// The page's layout at one window size, as a player would judge it: nothing
// sticks out of the window, short headings stay on one line and long ones
// take at most two, field labels never wrap, the content uses a wide window,
// and every badge's text is readable on its colour (4.5:1).
import assert from "node:assert/strict";

export const SIZES = [
  [760, 620],
  [1220, 820],
  [1920, 1080],
];

export async function checkLayout(page, where) {
  const problems = await page.evaluate(() => {
    const found = [];
    const width = window.innerWidth;
    const name = (el) => `${el.tagName.toLowerCase()}${el.className && typeof el.className === "string" ? "." + el.className.trim().split(/\s+/).join(".") : ""}${el.dataset.testid ? `[${el.dataset.testid}]` : ""}`;
    // Sticking out: past the window's right edge, unless an ancestor clips it there.
    const clippedInside = (el) => {
      for (let up = el.parentElement; up; up = up.parentElement) {
        const style = getComputedStyle(up);
        if (style.overflowX !== "visible") return up.getBoundingClientRect().right <= width + 1;
      }
      return false;
    };
    for (const el of document.body.querySelectorAll("*")) {
      const box = el.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) continue;
      if ((box.right > width + 1 || box.left < -1) && !clippedInside(el)) found.push(`${name(el)} spans ${Math.round(box.left)}–${Math.round(box.right)} of ${width}`);
    }
    if (document.documentElement.scrollWidth > width) found.push(`the page scrolls sideways (${document.documentElement.scrollWidth} > ${width})`);
    // A scrolling area (the page itself, a dialog, a panel) that needs a sideways scroll.
    for (const el of document.body.querySelectorAll("*")) {
      const overflow = getComputedStyle(el).overflowX;
      if ((overflow === "auto" || overflow === "scroll") && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1)
        found.push(`${name(el)} scrolls sideways (${el.scrollWidth} > ${el.clientWidth})`);
    }
    // Headings: short ones one line, long ones two at most.
    for (const el of document.querySelectorAll(".page-title, .section-title, .dialog-title, .field-label, legend")) {
      const box = el.getBoundingClientRect();
      if (box.height === 0) continue;
      const line = parseFloat(getComputedStyle(el).lineHeight) || parseFloat(getComputedStyle(el).fontSize) * 1.6;
      const lines = Math.round(box.height / line);
      const text = el.textContent.trim();
      const allowed = el.classList.contains("field-label") || text.length <= 12 ? 1 : 2;
      if (lines > allowed) found.push(`"${text}" takes ${lines} lines`);
    }
    // Badges: the text against its own background.
    const channel = (c) => {
      const v = c / 255;
      return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    };
    const luminance = (rgb) => 0.2126 * channel(rgb[0]) + 0.7152 * channel(rgb[1]) + 0.0722 * channel(rgb[2]);
    const rgbOf = (text) => text.match(/[\d.]+/g).map(Number);
    for (const el of document.querySelectorAll(".badge, .sidebar-badge")) {
      const style = getComputedStyle(el);
      const bg = rgbOf(style.backgroundColor);
      if (bg.length > 3 && bg[3] === 0) continue;
      const [a, b] = [luminance(rgbOf(style.color)), luminance(bg)];
      const ratio = (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05);
      if (ratio < 4.5) found.push(`badge "${el.textContent.trim()}" has contrast ${ratio.toFixed(2)}`);
    }
    const content = document.querySelector(".page");
    if (content && width >= 1920 && content.getBoundingClientRect().width <= 1200) found.push(`content only ${content.getBoundingClientRect().width}px wide`);
    return found;
  });
  assert.deepEqual(problems, [], `${where}: ${problems.join("; ")}`);
}

/** The page at every size: checked, and a screenshot named "<name>-<width>". Ends at 1220×820. */
export async function shotSizes(page, name, shot) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    await checkLayout(page, `${name} at ${width}×${height}`);
    await shot(page, `${name}-${width}`);
  }
  await page.setViewportSize({ width: 1220, height: 820 });
}
