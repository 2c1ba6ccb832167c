// What the pages know of the history: a revision that grows with every
// change, so every view refreshes when a record is added or deleted.
import { create } from "zustand";
import { immer } from "zustand/middleware/immer";

interface HistoryViewState {
  revision: number;
  lastAddedId: string | null;
  libraryRevision: number;
  changed(reason: "added" | "deleted" | "cleared", id?: string): void;
  libraryChanged(): void;
}

export const useHistoryViews = create<HistoryViewState>()(
  immer((set) => ({
    revision: 0,
    lastAddedId: null,
    libraryRevision: 0,
    changed: (reason, id) =>
      set((state) => {
        state.revision += 1;
        if (reason === "added" && id) state.lastAddedId = id;
      }),
    libraryChanged: () =>
      set((state) => {
        state.libraryRevision += 1;
      }),
  })),
);
