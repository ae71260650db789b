import type { Section } from "../nav/sections";

export function UnavailablePage({ section }: { section: Section }) {
  return (
    <section class="page">
      <h1 class="page-title">{section.label}</h1>
      <div class="page-empty">「{section.label}」功能暂未开放，敬请期待后续版本。</div>
    </section>
  );
}
