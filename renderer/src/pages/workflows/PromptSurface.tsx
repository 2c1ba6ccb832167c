import { Dialog } from "radix-ui";
import { useEffect, useRef, useState } from "react";
import { toast } from "sonner";
import type { TextKey } from "../../core/i18n/en";
import { useT } from "../../core/i18n/textCatalogue";
import { usePromptSurface } from "../../shared/promptSurfaceStore";
import { Button } from "../../ui/Button";
import { dialogFocusAttribute, focusMarked } from "../../ui/dialogFocus";
import { inputClass } from "../../ui/Field";
import { ItemDialog } from "../../ui/FilteredList";

// What a running workflow asks: a choice of its options or a text. Closing
// the surface leaves the workflow waiting; stopping it cancels the prompt.
export function PromptSurface() {
  const t = useT();
  const prompt = usePromptSurface((state) => state.prompt);
  const answers = usePromptSurface((state) => state.answers);
  const answer = (value: string) => {
    if (!prompt || !answers) return;
    try {
      answers.submit(prompt.promptId, value);
    } catch (error) {
      toast.error(t("workflows.prompt.refused", { message: error instanceof Error ? error.message : String(error) }));
    }
  };
  return (
    <ItemDialog
      open={prompt !== null}
      onClose={() => usePromptSurface.getState().close(prompt?.promptId)}
      contentAttribute={{ "data-prompt-surface": prompt?.promptId ?? "" }}
      widthClass="w-[480px]"
      closeLabel={t("workflows.close")}
      title={<Dialog.Title className="m-0 text-base font-semibold">{t("workflows.prompt.title")}</Dialog.Title>}
    >
      {prompt && (
        <>
          <Dialog.Description className="m-0 whitespace-pre-wrap" data-field="prompt-message">
            {t(prompt.messageKey as TextKey)}
          </Dialog.Description>
          {prompt.kind === "choice" ? (
            <div className="flex flex-wrap gap-2">
              {(prompt.options ?? []).map((option) => (
                <Button
                  key={option.optionId}
                  variant="secondary"
                  data-prompt-option={option.optionId}
                  {...(option === prompt.options?.[0] ? { [dialogFocusAttribute]: "" } : {})}
                  onClick={() => answer(option.optionId)}
                >
                  {t(option.labelKey as TextKey)}
                </Button>
              ))}
            </div>
          ) : (
            <PromptText key={prompt.promptId} initialText={prompt.initialText ?? ""} onSend={answer} />
          )}
          <div className="flex">
            <Button
              variant="quiet"
              className="ml-auto"
              data-action="cancel-prompt"
              onClick={() => answers?.cancel(prompt.promptId)}
            >
              {t("workflows.prompt.cancel")}
            </Button>
          </div>
        </>
      )}
    </ItemDialog>
  );
}

// A new prompt starts from its own text, with the caret after it; the same
// happens when a prompt takes the place of another while the surface shows.
function PromptText(props: { initialText: string; onSend: (text: string) => void }) {
  const t = useT();
  const [text, setText] = useState(props.initialText);
  const form = useRef<HTMLFormElement>(null);
  useEffect(() => {
    focusMarked(form.current);
  }, []);
  return (
    <form
      ref={form}
      className="flex flex-col gap-2"
      onSubmit={(event) => {
        event.preventDefault();
        props.onSend(text);
      }}
    >
      <label className="flex flex-col gap-1">
        <span className="text-xs text-muted">{t("workflows.prompt.answer")}</span>
        <textarea
          name="promptAnswer"
          className={`${inputClass} min-h-20 resize-y`}
          {...{ [dialogFocusAttribute]: "" }}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
      </label>
      <Button type="submit" className="self-end" data-action="submit-prompt">
        {t("workflows.prompt.submit")}
      </Button>
    </form>
  );
}
