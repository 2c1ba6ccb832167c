import type { SqlDatabase } from "../core/db";
import type { HistoryWriteQueue } from "./historyWriteQueue";
import type { LibraryContext } from "./libraryEntries";

// Where a window's writers put history: its database, its write queue, its
// library, and the signal that refreshes the history views.
export interface HistorySink {
  readonly db: SqlDatabase;
  readonly queue: HistoryWriteQueue;
  readonly library: LibraryContext;
  notifyAdded(id: string): void;
  scheduleRetention?(): void;
  log(line: string, fields?: Record<string, unknown>): void;
}
