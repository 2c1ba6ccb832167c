// The message tables of installed extensions in the interface language, kept
// apart from the code that installs and runs them: the pages that only name
// services read them here without loading that code.
const tables = new Map<string, Record<string, string>>();
const listeners = new Set<() => void>();
let revision = 0;

export const installedTranslations = (extensionId: string): Record<string, string> | undefined =>
  tables.get(extensionId);

// Bumped whenever a table is set or forgotten, for pages that show its texts.
export const installedTranslationsRevision = () => revision;

export function onInstalledTranslationsChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function changed(): void {
  revision += 1;
  for (const listener of [...listeners]) {
    try {
      listener();
    } catch {
      // A listener's failure does not stop the others.
    }
  }
}

export function setInstalledTranslations(extensionId: string, messages: Record<string, string>): void {
  tables.set(extensionId, messages);
  changed();
}

export function forgetInstalledTranslations(extensionId: string): void {
  if (tables.delete(extensionId)) changed();
}
