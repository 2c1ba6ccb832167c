// Whether a shortcut recorder of the program has the keyboard: while it
// does, the user's global shortcuts stand aside so that the keys reach it.
type Listener = (recording: boolean) => void;

const listeners = new Set<Listener>();
let recording = false;

export function isRecordingShortcut(): boolean {
  return recording;
}

export function setRecordingShortcut(next: boolean): void {
  if (next === recording) return;
  recording = next;
  for (const listener of [...listeners]) listener(next);
}

export function onShortcutRecording(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}
