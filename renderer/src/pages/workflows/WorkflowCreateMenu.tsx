import { Plus } from "lucide-react";
import { DropdownMenu } from "radix-ui";
import { useT } from "../../core/i18n/textCatalogue";
import { Button } from "../../ui/Button";
import { type Starter, starterKeys, starters } from "./workflowDrafts";

// "New workflow": a menu of starting points (the mouse or the arrow keys and Enter).
export function WorkflowCreateMenu(props: { onCreate: (starter: Starter) => void }) {
  const t = useT();
  return (
    <DropdownMenu.Root modal={false}>
      <DropdownMenu.Trigger asChild>
        <Button data-action="new-workflow">
          <Plus className="size-4" aria-hidden="true" />
          {t("workflows.create.action")}
        </Button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal container={document.getElementById("application-overlay-root") ?? undefined}>
        <DropdownMenu.Content
          align="end"
          sideOffset={4}
          className="z-50 min-w-56 rounded-lg border border-line bg-card p-1 font-sans text-sm text-ink shadow-lg"
          data-menu="new-workflow"
        >
          {starters.map((starter) => (
            <DropdownMenu.Item
              key={starter}
              className="cursor-pointer rounded-md px-3 py-1.5 outline-none data-[highlighted]:bg-accent data-[highlighted]:text-white"
              data-starter={starter}
              onSelect={() => props.onCreate(starter)}
            >
              {t(starterKeys[starter])}
            </DropdownMenu.Item>
          ))}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
