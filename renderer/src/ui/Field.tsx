import { Label } from "radix-ui";
import type { ReactNode } from "react";

export const inputClass =
  "rounded-md border border-line bg-card px-2 py-1.5 font-[inherit] text-ink outline-none focus:border-accent";

export function Field(props: { label: ReactNode; children: ReactNode; className?: string }) {
  return (
    <Label.Root className={`flex flex-col gap-1 text-[13px] text-muted ${props.className ?? ""}`}>
      {props.label}
      {props.children}
    </Label.Root>
  );
}
