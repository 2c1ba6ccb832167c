import { Switch } from "radix-ui";
import { log } from "../../core/log";
import { writeSetting, type SchemaKey, type SettingValue } from "../../core/settingsSchema";

export function SettingSwitch(props: {
  id: string;
  label: string;
  hint?: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <div className="flex items-start justify-between gap-3">
      <label htmlFor={props.id} className="text-[13px]">
        {props.label}
        {props.hint && <span className="block text-muted">{props.hint}</span>}
      </label>
      <Switch.Root
        id={props.id}
        name={props.id}
        checked={props.checked}
        disabled={props.disabled}
        onCheckedChange={props.onChange}
        className="relative h-5 w-9 shrink-0 cursor-pointer rounded-full border-0 bg-slate-300 disabled:cursor-default disabled:opacity-50 data-[state=checked]:bg-accent"
      >
        <Switch.Thumb className="block size-4 translate-x-0.5 rounded-full bg-white shadow transition-transform data-[state=checked]:translate-x-[18px]" />
      </Switch.Root>
    </div>
  );
}

// A form's write of one key; the schema refuses what the key cannot hold.
export function saveSetting<K extends SchemaKey>(key: K): (value: SettingValue<K>) => void {
  return (value) =>
    void writeSetting(key, value).catch((error: unknown) => log.degraded(`[settings] ${key} not saved`, error));
}

// A whole number typed into a field: saved once it is one the key takes.
export function savedWholeNumber(text: string, least: number, most: number): number | null {
  if (!/^\d+$/.test(text.trim())) return null;
  const value = Number(text.trim());
  return value >= least && value <= most ? value : null;
}

// Whether a field's text is one the key does not take, and so was not saved.
// An empty field while typing is not yet a refusal; once the field is left it is.
export function refusesWholeNumber(text: string, least: number, most: number, left: boolean): boolean {
  if (!left && text.trim() === "") return false;
  return savedWholeNumber(text, least, most) === null;
}
