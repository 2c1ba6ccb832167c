// The run the mini panel shows, copies and hands to the panel: only the run of
// the text it shows. A new selection is drawn a moment before its run starts,
// and the run before it, of another text, must not stand under it meanwhile.
import type { LiveRun } from "../../shared/liveTranslation";

export function miniRunOf(mini: { text: string } | null, live: LiveRun): LiveRun | null {
  return mini !== null && live.correlationId !== null && live.text === mini.text ? live : null;
}
