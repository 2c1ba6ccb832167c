// The main window's prompt surface: the question a running workflow waits
// on, shown until the person answers it, cancels it, or puts the surface
// away (the run then waits on), and gone when the prompt ends otherwise.
import { create } from "zustand";

export interface SurfacePrompt {
  readonly promptId: string;
  readonly kind: "text" | "choice";
  // A text catalogue key.
  readonly messageKey: string;
  readonly options?: readonly { readonly optionId: string; readonly labelKey: string }[];
  readonly initialText?: string;
}

export interface PromptAnswers {
  // Throws when the prompt does not take the answer.
  submit(promptId: string, answer: string): void;
  cancel(promptId: string): void;
}

export interface PromptSurfaceState {
  prompt: SurfacePrompt | null;
  answers: PromptAnswers | null;
  show(prompt: SurfacePrompt, answers: PromptAnswers): void;
  // Puts the surface away when it shows that prompt (any prompt without one); false when it showed none.
  close(promptId?: string): boolean;
}

export const usePromptSurface = create<PromptSurfaceState>()((set, get) => ({
  prompt: null,
  answers: null,
  show: (prompt, answers) => set({ prompt, answers }),
  close: (promptId) => {
    const shown = get().prompt;
    if (!shown || (promptId !== undefined && shown.promptId !== promptId)) return false;
    set({ prompt: null, answers: null });
    return true;
  },
}));
