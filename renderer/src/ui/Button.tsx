import { Slot } from "radix-ui";
import type { ButtonHTMLAttributes } from "react";

const variants = {
  primary: "border-accent bg-accent text-white hover:bg-blue-700",
  secondary: "border-accent bg-card text-accent hover:bg-accent/10",
  quiet: "border-transparent bg-transparent text-ink hover:bg-line/60",
  danger: "border-transparent bg-transparent text-bad hover:bg-bad/10",
} as const;

export function Button({
  variant = "primary",
  asChild,
  className,
  ...rest
}: ButtonHTMLAttributes<HTMLButtonElement> & { variant?: keyof typeof variants; asChild?: boolean }) {
  const Component = asChild ? Slot.Root : "button";
  return (
    <Component
      type="button"
      className={`inline-flex cursor-pointer items-center gap-1.5 rounded-md border px-4 py-1.5 font-[inherit] disabled:cursor-default disabled:opacity-50 ${variants[variant]} ${className ?? ""}`}
      {...rest}
    />
  );
}
