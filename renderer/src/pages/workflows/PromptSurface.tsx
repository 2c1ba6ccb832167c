import { Dialog } from "radix-ui";
import { useEffect, useState } from "react";
import { toast } from "sonner";
import type { TextKey } from "../../core/i18n/en";
import { useT } from "../../core/i18n/textCatalogue";
import { usePromptSurface } from "../../shared/promptSurfaceStore";
import { Button } from "../../ui/Button";
import { ItemDialog } from "../../ui/FilteredList";

// What a running workflow asks: a choice of its options or a text. Closing
// the surface leaves the workflow waiting; stopping it cancels the prompt.
export function PromptSurface() {
  const t = useT();
  const prompt = usePromptSurface((state) => state.prompt);
  const answers = usePromptSurface((state) => state.answers);
  const [text, setText] = useState("");
  const promptId = prompt?.promptId;
  const initialText = prompt?.initialText ?? "";
  // biome-ignore lint/correctness/useExhaustiveDependencies: each prompt starts from its own text
  useEffect(() => setText(initialText), [promptId]);
  const answer = (value: string) => {
    if (!prompt || !answers) return;
    try {
      answers.submit(prompt.promptId, value);
      setText("");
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
                  onClick={() => answer(option.optionId)}
                >
                  {t(option.labelKey as TextKey)}
                </Button>
              ))}
            </div>
          ) : (
            <form
              className="flex flex-col gap-2"
              onSubmit={(event) => {
                event.preventDefault();
                answer(text);
              }}
            >
              <label className="flex flex-col gap-1">
                <span className="text-xs text-muted">{t("workflows.prompt.answer")}</span>
                <textarea
                  name="promptAnswer"
                  className="min-h-20 rounded-md border border-line p-2 font-[inherit]"
                  value={text}
                  onChange={(event) => setText(event.target.value)}
                />
              </label>
              <Button type="submit" className="self-end" data-action="submit-prompt">
                {t("workflows.prompt.submit")}
              </Button>
            </form>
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
