// The main window's data-file downloads, over the native commands and kept
// in the machine-local store so a paused one survives a restart.
import { invoke, listen } from "../../core/bridge";
import type { CommandKey } from "../../core/bridge";
import { localStore } from "../../core/stores";
import { type DataFileDownload, DataFileDownloads } from "./dataFileDownloads";

const storeKey = "local.extensions.dataFileDownloads";

let downloads: DataFileDownloads | undefined;

export function mainDataFileDownloads(): DataFileDownloads {
  downloads ??= new DataFileDownloads({
    invoke: (key, args) => invoke(key as CommandKey, args),
    listen: (event, handler) => listen(event, handler),
    load: async () => {
      await localStore.open();
      return localStore.get<Record<string, DataFileDownload>>(storeKey);
    },
    save: async (records) => {
      await localStore.open();
      await localStore.set(storeKey, records);
    },
    newTaskId: () => crypto.randomUUID(),
  });
  return downloads;
}
