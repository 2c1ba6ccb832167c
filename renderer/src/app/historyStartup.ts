import { getDb, isDbInitialized } from "../core/db";
import { log } from "../core/log";
import { recoverHistoryArtifactsAfterStartup } from "../history/historyArtifacts";

// After the first mount: references of records that are gone are dropped and
// interrupted collections are put back, so the next collection can finish.
export async function recoverMainHistoryAfterStartup(): Promise<void> {
  if (!isDbInitialized()) return;
  await recoverHistoryArtifactsAfterStartup({ db: getDb() }).catch((error: unknown) => log.degraded("[history-artifacts] startup recovery failed", error));
}
