// "Open in panel" from the mini panel: the panel shown near the pointer, the
// mini panel's run handed over as it stands (or, failing that, its text), and
// when that does not happen, why, for the surface that is still there to say.
import { KindedError, shownFailureOf, type ShownFailure } from "../../core/failureKinds";

export interface MiniOpenDeps {
  showPanel(): Promise<void>;
  // True once the panel took the mini panel's run; false when there was none to take or it did not.
  handRun(): Promise<boolean>;
  closeMini(): Promise<void>;
  // True once the panel took the text.
  handText(): Promise<boolean>;
}

export type MiniOpenOutcome =
  | { opened: true }
  // `miniOpen`: the mini panel is still shown and says it; else the capsule's notice does.
  | { opened: false; failure: ShownFailure; miniOpen: boolean };

export const panelTookNoTextText = "the translation panel did not take the text";

export async function openMiniInPanel(deps: MiniOpenDeps): Promise<MiniOpenOutcome> {
  let miniOpen = true;
  try {
    await deps.showPanel();
    // The panel closes the mini panel once it shows the run it took.
    if (await deps.handRun()) return { opened: true };
    await deps.closeMini();
    miniOpen = false;
    if (!(await deps.handText())) throw new KindedError("unavailable", panelTookNoTextText);
    return { opened: true };
  } catch (error) {
    return { opened: false, failure: shownFailureOf(error), miniOpen };
  }
}
