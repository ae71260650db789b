// A path typed by hand, or, inside the launcher's window, picked with the
// system's file chooser.
import { inWindow } from "../../api/channel";
import { openDialog, type DialogFilter } from "../../api/dialog";

interface Props {
  id: string;
  label: string;
  value: string;
  onInput: (value: string) => void;
  pickers: { label: string; directory: boolean; filters?: DialogFilter[] }[];
  hint?: string;
}

export function PathField({ id, label, value, onInput, pickers, hint }: Props) {
  const pick = async (directory: boolean, filters?: DialogFilter[]) => {
    const chosen = await openDialog({ title: label, directory, filters }).catch(() => null);
    if (typeof chosen === "string") onInput(chosen);
  };
  return (
    <div class="field">
      <label class="field-label" for={id}>
        {label}
      </label>
      <div class="inline-form">
        <input id={id} class="input" value={value} spellcheck={false} onInput={(e) => onInput((e.target as HTMLInputElement).value)} />
        {inWindow()
          ? pickers.map((picker) => (
              <button key={picker.label} type="button" class="button" onClick={() => void pick(picker.directory, picker.filters)}>
                {picker.label}
              </button>
            ))
          : null}
      </div>
      {hint ? <div class="field-hint">{hint}</div> : null}
    </div>
  );
}
