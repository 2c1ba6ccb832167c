import { Dialog } from "radix-ui";
import { Search, Trash2, X } from "lucide-react";
import { type ReactNode, useRef } from "react";
import { Button } from "./Button";
import { Card } from "./Card";
import { focusMarked } from "./dialogFocus";
import { inputClass } from "./Field";

// The list pages (history, workflow runs, library) share one layout: a search
// box and filters above a list, a count, an empty text, "load more", and a
// dialog that opens one item. `field` names the page in the data attributes
// ("history" gives data-field="history-list", data-action="history-more").

export interface ListFilter {
  name: string;
  label: string;
  value: string;
  onChange: (value: string) => void;
  // The "all" choice, with the value ""; none when the filter always has a value.
  allLabel?: string;
  options: ReadonlyArray<{ value: string; label: string }>;
}

export interface FilteredListProps {
  field: string;
  label: string;
  search: { name: string; label: string; value: string; onChange: (value: string) => void };
  filters: readonly ListFilter[];
  // Shown after the filters once the first page has arrived.
  count?: string;
  tools?: ReactNode;
  // The text in place of the list when it is empty; undefined while it has items.
  empty?: string;
  more?: { label: string; onMore: () => void };
  children: ReactNode;
}

export function FilteredList(props: FilteredListProps) {
  const { field, search } = props;
  return (
    <Card label={props.label} className="max-w-[880px]">
      <div className="mb-3 flex flex-wrap items-center gap-2">
        <div className="relative min-w-[200px] flex-1">
          <Search
            className="pointer-events-none absolute top-1/2 left-2 size-4 -translate-y-1/2 text-muted"
            aria-hidden="true"
          />
          <input
            name={search.name}
            type="search"
            className={`${inputClass} w-full pl-8`}
            placeholder={search.label}
            aria-label={search.label}
            value={search.value}
            onChange={(event) => search.onChange(event.target.value)}
          />
        </div>
        {props.filters.map((filter) => (
          <select
            key={filter.name}
            name={filter.name}
            className={inputClass}
            aria-label={filter.label}
            value={filter.value}
            onChange={(event) => filter.onChange(event.target.value)}
          >
            {filter.allLabel !== undefined && <option value="">{filter.allLabel}</option>}
            {filter.options.map((option) => (
              <option key={option.value} value={option.value}>
                {option.label}
              </option>
            ))}
          </select>
        ))}
        {props.count !== undefined && (
          <span className="text-xs text-muted" data-field={`${field}-total`}>
            {props.count}
          </span>
        )}
        {props.tools}
      </div>
      {props.empty !== undefined ? (
        <p className="m-0 py-6 text-center text-muted" data-field={`${field}-empty`}>
          {props.empty}
        </p>
      ) : (
        <ul className="m-0 list-none p-0" data-field={`${field}-list`}>
          {props.children}
        </ul>
      )}
      {props.more && (
        <div className="mt-3 flex justify-center">
          <Button variant="secondary" data-action={`${field}-more`} onClick={props.more.onMore}>
            {props.more.label}
          </Button>
        </div>
      )}
    </Card>
  );
}

// One row: the part that opens the item, then its actions.
export function ListRow(props: {
  rowAttribute: Record<string, string>;
  openAction?: string;
  onOpen?: () => void;
  children: ReactNode;
  actions?: ReactNode;
}) {
  const body =
    props.onOpen !== undefined ? (
      <button
        type="button"
        className="min-w-0 flex-1 cursor-pointer border-0 bg-transparent p-0 text-left font-[inherit] text-ink"
        data-action={props.openAction}
        onClick={props.onOpen}
      >
        {props.children}
      </button>
    ) : (
      <div className="min-w-0 flex-1">{props.children}</div>
    );
  return (
    <li className="flex items-start gap-3 border-b border-line px-1 py-2.5 last:border-b-0" {...props.rowAttribute}>
      {body}
      {props.actions}
    </li>
  );
}

// A row's delete button: an icon with its label as the accessible name.
export function RowDeleteButton(props: { label: string; action: string; onDelete: () => void }) {
  return (
    <Button
      variant="danger"
      className="px-2 py-1"
      aria-label={props.label}
      title={props.label}
      data-action={props.action}
      onClick={props.onDelete}
    >
      <Trash2 className="size-4" aria-hidden="true" />
    </Button>
  );
}

// The dialog that shows one item; `title` sits beside the close button.
export function ItemDialog(props: {
  open: boolean;
  onClose: () => void;
  contentAttribute: Record<string, string>;
  widthClass: string;
  closeLabel: string;
  title: ReactNode;
  children: ReactNode;
}) {
  // The control that opened the dialog gets the keyboard back when it closes:
  // these dialogs have no trigger of the dialog's own to return it to.
  const opener = useRef<HTMLElement | null>(null);
  return (
    <Dialog.Root open={props.open} onOpenChange={(open) => !open && props.onClose()}>
      <Dialog.Portal container={document.getElementById("application-overlay-root") ?? undefined}>
        <Dialog.Overlay className="fixed inset-0 bg-slate-900/30" />
        <Dialog.Content
          onOpenAutoFocus={(event) => {
            opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
            if (focusMarked(event.currentTarget as HTMLElement | null)) event.preventDefault();
          }}
          onCloseAutoFocus={(event) => {
            const back = opener.current;
            opener.current = null;
            // A dialog opened in this one's place keeps the keyboard it took.
            const taken = document.activeElement !== null && document.activeElement !== document.body;
            if (back?.isConnected && !taken) {
              event.preventDefault();
              back.focus({ preventScroll: true });
            }
          }}
          className={`fixed top-1/2 left-1/2 flex max-h-[80vh] ${props.widthClass} max-w-[90vw] -translate-x-1/2 -translate-y-1/2 flex-col gap-3 overflow-auto rounded-xl bg-card p-5 font-sans text-sm text-ink shadow-xl`}
          {...props.contentAttribute}
        >
          {props.open && (
            <>
              <div className="flex items-start justify-between gap-3">
                {/* A long word in the title wraps instead of pushing the close button out. */}
                <div className="min-w-0 flex-1">{props.title}</div>
                <Dialog.Close asChild>
                  <Button variant="quiet" className="px-2 py-1" aria-label={props.closeLabel}>
                    <X className="size-4" aria-hidden="true" />
                  </Button>
                </Dialog.Close>
              </div>
              {props.children}
            </>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
