// The result-cache identity of a source of the main window's runtime and stores.
import { listInstances, serviceValuesOf } from "../../extensions/instances/instanceRecords";
import { mainDataFileDownloads } from "../../extensions/data_files/mainDataFileDownloads";
import { getMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import {
  configHashOfIdentity,
  configIdentityOf,
  type FileResourceOf,
  type SourceConfigIdentity,
} from "../../translation/run/sourceConfigIdentity";
import type { SourceDescription } from "../../translation/run/translationHistoryWriter";

async function fileResourceOf(instanceId: string): Promise<FileResourceOf> {
  const downloads = mainDataFileDownloads();
  await downloads.load();
  return (_key, path) => {
    if (typeof path !== "string" || path === "") return undefined;
    for (const key of downloads.keysOf(instanceId)) {
      const record = downloads.get(key);
      if (record?.status !== "done" || record.placedPath !== path) continue;
      return {
        id: record.key,
        sourceKind: "download",
        downloadItemId: record.taskId,
        ...(record.etag ? { version: record.etag } : {}),
        ...(record.totalBytes !== null ? { sizeBytes: record.totalBytes } : {}),
      };
    }
    return undefined;
  };
}

export async function sourceConfigHash(
  source: SourceDescription,
): Promise<{ identity: SourceConfigIdentity; configHash: string }> {
  const record = listInstances().find((entry) => entry.id === source.serviceInstanceId);
  const identity = await configIdentityOf({
    metadata: getMainExtensionRuntime()?.runtime.getExtensionMetadata(source.extensionId),
    capabilityId: source.capabilityId,
    serviceValues: record ? serviceValuesOf(record) : {},
    capabilityValues: source.capabilityInstance ?? {},
    fileResource: await fileResourceOf(source.serviceInstanceId),
  });
  return { identity, configHash: await configHashOfIdentity(source, identity) };
}
