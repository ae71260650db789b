// A row of tabs: one button per entry, the current one marked for the eye and
// for assistive technology.
export function Tabs<T extends string>({
  label,
  tabs,
  current,
  onSelect,
}: {
  label: string;
  tabs: readonly (readonly [T, string])[];
  current: T;
  onSelect: (id: T) => void;
}) {
  return (
    <div class="tabs" role="tablist" aria-label={label}>
      {tabs.map(([id, text]) => (
        <button key={id} type="button" role="tab" class={`tab${current === id ? " tab-on" : ""}`} aria-selected={current === id} onClick={() => onSelect(id)}>
          {text}
        </button>
      ))}
    </div>
  );
}
