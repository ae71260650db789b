// The instance a section works on, chosen from the list the core answered.
export function InstancePicker({
  instances,
  chosen,
  onChoose,
}: {
  instances: readonly { id: string; name: string }[];
  chosen: string | null;
  onChoose: (id: string) => void;
}) {
  if (instances.length === 0) return null;
  return (
    <select class="input input-inline" aria-label="实例" value={chosen ?? ""} onChange={(e) => onChoose((e.target as HTMLSelectElement).value)}>
      {instances.map((item) => (
        <option key={item.id} value={item.id}>
          {item.name}
        </option>
      ))}
    </select>
  );
}
