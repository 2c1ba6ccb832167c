import type { ReactNode } from "react";

export function Card(props: {
  label: string;
  title?: ReactNode;
  aside?: ReactNode;
  children: ReactNode;
  className?: string;
  // The part of its section a link can bring into view.
  subsection?: string;
  as?: "section" | "form";
  onSubmit?: (event: React.FormEvent) => void;
}) {
  const Tag = props.as ?? "section";
  return (
    <Tag
      aria-label={props.label}
      data-subsection={props.subsection}
      onSubmit={props.onSubmit}
      className={`rounded-xl border border-line bg-card px-[18px] py-4 data-[highlighted=true]:ring-2 data-[highlighted=true]:ring-accent ${props.className ?? ""}`}
    >
      {(props.title || props.aside) && (
        <div className="mb-2.5 flex items-center justify-between gap-2">
          {props.title && (
            <h2 className="m-0 text-[13px] font-semibold uppercase tracking-wide text-muted">{props.title}</h2>
          )}
          {props.aside}
        </div>
      )}
      {props.children}
    </Tag>
  );
}

// A page's heading; `aside` (the page's main action) sits at its right.
export function PageHeading(props: { title: string; lead?: string; aside?: ReactNode }) {
  const heading = (
    <>
      <h1 className="m-0 mb-1 text-xl font-semibold">{props.title}</h1>
      {props.lead && <p className="m-0 mb-5 text-muted">{props.lead}</p>}
    </>
  );
  if (!props.aside) return heading;
  return (
    <div className="flex items-start justify-between gap-3">
      <div className="min-w-0">{heading}</div>
      {props.aside}
    </div>
  );
}

export function Facts(props: { rows: Array<{ field: string; label: string; value: ReactNode }>; testId?: string }) {
  return (
    <dl className="m-0 grid gap-1.5" data-testid={props.testId}>
      {props.rows.map((row) => (
        <div key={row.field} className="grid grid-cols-[110px_1fr] gap-3">
          <dt className="text-muted">{row.label}</dt>
          <dd className="m-0 break-words font-mono text-[13px]" data-field={row.field}>
            {row.value}
          </dd>
        </div>
      ))}
    </dl>
  );
}
