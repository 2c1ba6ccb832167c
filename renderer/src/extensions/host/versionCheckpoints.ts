// The last extension version whose onload ran, per extension id; a write
// from before the extension's removal is dropped.

export interface VersionCheckpoint {
  generation: number;
  previousVersion: string | null;
}

export interface VersionCheckpointStore {
  read(extensionId: string): Promise<VersionCheckpoint>;
  write(extensionId: string, version: string, generation: number): Promise<void>;
  remove(extensionId: string): Promise<void>;
}

// Kept for the renderer's lifetime; a store over the local key/value file
// replaces it where versions must survive restarts.
export class MemoryVersionCheckpoints implements VersionCheckpointStore {
  private readonly versions = new Map<string, string>();
  private readonly generations = new Map<string, number>();

  async read(extensionId: string): Promise<VersionCheckpoint> {
    return { generation: this.generations.get(extensionId) ?? 0, previousVersion: this.versions.get(extensionId) ?? null };
  }

  async write(extensionId: string, version: string, generation: number): Promise<void> {
    if ((this.generations.get(extensionId) ?? 0) !== generation) return;
    this.versions.set(extensionId, version);
  }

  async remove(extensionId: string): Promise<void> {
    this.generations.set(extensionId, (this.generations.get(extensionId) ?? 0) + 1);
    this.versions.delete(extensionId);
  }
}
