// A long text (a path, mostly) cut in the middle when it does not fit: the
// start gives way, the end (the part that tells paths apart) stays; the whole
// text shows on hover.
const KEPT_END = 18;

export function MiddleCut({ text, class: extra }: { text: string; class?: string }) {
  const cut = Math.max(0, text.length - KEPT_END);
  return (
    <span class={`middle-cut${extra ? ` ${extra}` : ""}`} title={text}>
      <span class="middle-cut-start">{text.slice(0, cut)}</span>
      <span class="middle-cut-end">{text.slice(cut)}</span>
    </span>
  );
}
