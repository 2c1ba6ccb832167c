// Per-instance data files over the native data-folder commands. Writes of one
// instance run one after another so that a quota check and its write never
// interleave with another write of the same instance.
import { answeredBytes } from "../../core/bytes";
import { parseInstanceId } from "../model/ids";
import { StorageQuotaError } from "./kvStore";
import type { NativeInvoke } from "./nativeBridge";

export interface StorageScope {
  origin: string;
  localId: string;
  suffix: string;
}

export function storageScopeOf(instanceId: string): StorageScope {
  const parsed = parseInstanceId(instanceId);
  if (!parsed) throw new Error(`Invalid extension instance id: ${instanceId}`);
  return { origin: parsed.origin, localId: parsed.localId, suffix: parsed.suffix };
}

export type QuotaCheck = (instanceId: string, extraBytes: number) => Promise<boolean>;

interface FileArgs {
  path?: unknown;
  data?: unknown;
  text?: unknown;
  source?: unknown;
  target?: unknown;
  options: Record<string, unknown>;
}

// Positional lists and single objects both arrive from the VM.
function fileArgs(params: unknown, positional: readonly (keyof Omit<FileArgs, "options">)[]): FileArgs {
  if (Array.isArray(params)) {
    const args: FileArgs = { options: {} };
    positional.forEach((name, index) => {
      args[name] = params[index];
    });
    const last = params[positional.length];
    if (last && typeof last === "object" && !Array.isArray(last)) args.options = last as Record<string, unknown>;
    return args;
  }
  if (params && typeof params === "object" && !ArrayBuffer.isView(params)) {
    const record = params as Record<string, unknown>;
    return {
      path: record.path,
      data: record.data,
      text: record.text,
      source: record.source,
      target: record.target,
      options: record,
    };
  }
  const args: FileArgs = { options: {} };
  if (positional.length > 0) args[positional[0]] = params;
  return args;
}

function requireText(value: unknown, method: string): string {
  if (typeof value !== "string") throw new Error(`files.${method} must be a string`);
  return value;
}

function sizeOf(answer: unknown): number {
  const value = typeof answer === "number" ? answer : Number(answer);
  return Number.isFinite(value) && value > 0 ? value : 0;
}

function timeOf(...values: unknown[]): number {
  for (const value of values) if (typeof value === "number" && Number.isFinite(value)) return value;
  return 0;
}

const bytesAnswer = (answer: unknown) => answeredBytes(answer, "files.readFile answer is not bytes");

export class DataFiles {
  private readonly writeQueues = new Map<string, Promise<unknown>>();

  constructor(
    private readonly native: NativeInvoke,
    private readonly checkQuota: QuotaCheck,
  ) {}

  // Size of the instance's data folder, for the storage quota.
  dataDirSize(instanceId: string): Promise<number> {
    return this.native("extensionDataDirSize", { ...storageScopeOf(instanceId) }).then(sizeOf);
  }

  private pathSize(scope: StorageScope, path: string): Promise<number> {
    return this.native("extensionDataPathSize", { ...scope, path }).then(sizeOf);
  }

  private queued<T>(instanceId: string, work: () => Promise<T>): Promise<T> {
    const previous = this.writeQueues.get(instanceId) ?? Promise.resolve();
    const next = previous.then(work, work);
    const settled = next.then(
      () => {},
      () => {},
    );
    this.writeQueues.set(instanceId, settled);
    void settled.then(() => {
      if (this.writeQueues.get(instanceId) === settled) this.writeQueues.delete(instanceId);
    });
    return next;
  }

  private async requireQuota(instanceId: string, extra: number): Promise<void> {
    if (!(await this.checkQuota(instanceId, extra))) throw new StorageQuotaError();
  }

  async handle(instanceId: string, name: string, params: unknown): Promise<unknown> {
    const scope = storageScopeOf(instanceId);
    switch (name) {
      case "stat": {
        const path = requireText(fileArgs(params, ["path"]).path, name);
        const answer = (await this.native("extensionStatDataPath", { ...scope, path })) as Record<
          string,
          unknown
        > | null;
        if (!answer || answer.exists === false) return null;
        return {
          type: typeof answer.type === "number" ? answer.type : 0,
          ctime: timeOf(answer.ctime, answer.modifiedMs),
          mtime: timeOf(answer.mtime, answer.modifiedMs),
          size: typeof answer.size === "number" ? answer.size : 0,
        };
      }
      case "realpath":
        return this.native("extensionResolveDataPath", {
          ...scope,
          path: requireText(fileArgs(params, ["path"]).path, name),
        });
      case "readFile":
        return bytesAnswer(
          await this.native("extensionFileRead", {
            ...scope,
            path: requireText(fileArgs(params, ["path"]).path, name),
          }),
        );
      case "readTextFile":
        return this.native("extensionFileReadText", {
          ...scope,
          path: requireText(fileArgs(params, ["path"]).path, name),
        });
      case "readDirectory":
        return this.native("extensionFileReadDirectory", {
          ...scope,
          path: requireText(fileArgs(params, ["path"]).path, name),
        });
      case "writeFile": {
        const args = fileArgs(params, ["path", "data"]);
        const path = requireText(args.path, name);
        if (!(args.data instanceof Uint8Array)) throw new Error("files.writeFile data must be Uint8Array");
        const data = args.data;
        return this.queued(instanceId, async () => {
          await this.requireQuota(instanceId, Math.max(0, data.length - (await this.pathSize(scope, path))));
          return this.native("extensionFileWrite", { ...scope, path, data: Array.from(data) });
        });
      }
      case "writeTextFile": {
        const args = fileArgs(params, ["path", "text"]);
        const path = requireText(args.path, name);
        const text = requireText(args.text, name);
        return this.queued(instanceId, async () => {
          const length = new TextEncoder().encode(text).length;
          await this.requireQuota(instanceId, Math.max(0, length - (await this.pathSize(scope, path))));
          return this.native("extensionFileWriteText", { ...scope, path, text });
        });
      }
      case "createDirectory": {
        const path = requireText(fileArgs(params, ["path"]).path, name);
        return this.queued(instanceId, () => this.native("extensionFileCreateDirectory", { ...scope, path }));
      }
      case "delete": {
        const args = fileArgs(params, ["path"]);
        const path = requireText(args.path, name);
        const recursive = args.options.recursive === true;
        const useTrash = args.options.useTrash === true;
        return this.queued(instanceId, () =>
          this.native("extensionFileDelete", { ...scope, path, recursive, useTrash }),
        );
      }
      case "rename": {
        const args = fileArgs(params, ["source", "target"]);
        const source = requireText(args.source, name);
        const target = requireText(args.target, name);
        const overwrite = args.options.overwrite === true;
        return this.queued(instanceId, async () => {
          await this.requireQuota(instanceId, -(await this.pathSize(scope, target)));
          return this.native("extensionFileRename", { ...scope, source, target, overwrite });
        });
      }
      case "copy": {
        const args = fileArgs(params, ["source", "target"]);
        const source = requireText(args.source, name);
        const target = requireText(args.target, name);
        const overwrite = args.options.overwrite === true;
        return this.queued(instanceId, async () => {
          const [sourceSize, targetSize] = await Promise.all([
            this.pathSize(scope, source),
            this.pathSize(scope, target),
          ]);
          await this.requireQuota(instanceId, Math.max(0, sourceSize - targetSize));
          return this.native("extensionFileCopy", { ...scope, source, target, overwrite });
        });
      }
      default:
        throw new Error(`files.${name} is not yet implemented`);
    }
  }

  releaseInstance(instanceId: string): void {
    this.writeQueues.delete(instanceId);
  }
}
