// Labelled inputs of the settings form, each with room for its message.
import type { ComponentChildren } from "preact";

interface FieldProps {
  name: string;
  label: string;
  hint?: string;
  error?: string | null;
  children: ComponentChildren;
}

export function Field({ name, label, hint, error, children }: FieldProps) {
  return (
    <div class={`field${error ? " field-invalid" : ""}`} data-field={name}>
      <label class="field-label" for={`field-${name}`}>
        {label}
      </label>
      {children}
      {hint && !error ? <div class="field-hint">{hint}</div> : null}
      {error ? (
        <div class="field-error" role="alert" data-testid={`error-${name}`}>
          {error}
        </div>
      ) : null}
    </div>
  );
}

interface TextProps {
  name: string;
  value: string;
  onChange: (value: string) => void;
  type?: string;
  readOnly?: boolean;
  placeholder?: string;
}

export function TextInput({ name, value, onChange, type = "text", readOnly, placeholder }: TextProps) {
  return (
    <input
      id={`field-${name}`}
      class="input"
      type={type}
      value={value}
      readOnly={readOnly}
      placeholder={placeholder}
      autocomplete="off"
      spellcheck={false}
      onInput={(event) => onChange((event.target as HTMLInputElement).value)}
    />
  );
}

interface SelectProps {
  name: string;
  value: string;
  options: [string, string][];
  onChange: (value: string) => void;
}

export function SelectInput({ name, value, options, onChange }: SelectProps) {
  return (
    <select id={`field-${name}`} class="input" value={value} onChange={(event) => onChange((event.target as HTMLSelectElement).value)}>
      {options.map(([option, label]) => (
        <option key={option} value={option}>
          {label}
        </option>
      ))}
    </select>
  );
}

interface SwitchProps {
  name: string;
  label: string;
  checked: boolean;
  onChange: (value: boolean) => void;
}

export function Switch({ name, label, checked, onChange }: SwitchProps) {
  return (
    <label class="switch" data-field={name}>
      <input type="checkbox" checked={checked} onChange={(event) => onChange((event.target as HTMLInputElement).checked)} />
      <span>{label}</span>
    </label>
  );
}
