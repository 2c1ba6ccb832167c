import { invoke, listen, type Unlisten } from "./bridge";

export const storeChangedEvent = "client-kv-store://changed";
export const storeSchemaVersion = 1;

interface SnapshotReply {
  revision: number;
  entries: Array<[string, unknown]>;
}
interface MutateReply {
  applied: boolean;
  revision: number;
  mutationId: string;
}
interface ReadReply {
  revision: number;
  exists: boolean;
  value: unknown;
}
interface ChangedValue {
  key: string;
  exists: boolean;
  value: unknown;
}
interface ChangePayload {
  fileName: string;
  keys: string[];
  mutationId: string;
  revision: number;
  // Each key's new state; a key missing here (too large for an event) is read back.
  values?: ChangedValue[];
}

const maxRememberedMutations = 64;

type KeyListener = (value: unknown) => void;

// One native key/value store file seen from the page: opened once, read from
// a local copy, written through the native store, and kept current from the
// store's change events (other windows' writes included).
export class KvStoreClient {
  private values = new Map<string, unknown>();
  // The revision the local copy holds from the snapshot and others' changes;
  // own writes do not raise it, so another window's earlier change still applies.
  private revision = 0;
  private opening: Promise<void> | undefined;
  private opened = false;
  private healthy = false;
  private listeners = new Map<string, Set<KeyListener>>();
  // The change subscription, made once; a failed one is made again.
  private subscription: Promise<Unlisten> | undefined;
  // A write's change event comes before its reply: changes seen while a
  // write of ours is in flight wait for its reply, which names its mutation.
  private writesInFlight = 0;
  private heldChanges: ChangePayload[] = [];
  private ownMutations = new Set<string>();
  // The revision of our latest write of each key: a carried value older than
  // it (another window's change held back while our write was in flight)
  // must not undo it.
  private ownWriteRevisions = new Map<string, number>();
  // Our writes' revisions above `revision`, so their numbers are no gap.
  private ownRevisions = new Set<number>();
  // The revision of each key's state taken from a change, so a reload read
  // before it does not undo it.
  private changedRevisions = new Map<string, number>();
  private resyncing: Promise<void> | undefined;
  // The read of a value an event left out, one per key at a time: changes
  // of the key while it is under way are covered by one more read after it,
  // not one each. Beside it, the newest revision the key must be read at.
  private readsBack = new Map<string, Promise<void>>();
  private readBackRevisions = new Map<string, number>();

  constructor(readonly fileName: string) {}

  // Initialises the file, loads its entries and subscribes to its changes.
  // Concurrent calls share one attempt; a failed attempt can be retried.
  open(): Promise<void> {
    this.opening ??= this.load().catch((error: unknown) => {
      this.opening = undefined;
      this.healthy = false;
      throw error;
    });
    return this.opening;
  }

  isOpen(): boolean {
    return this.opened;
  }

  isHealthy(): boolean {
    return this.opened && this.healthy;
  }

  get<T = unknown>(key: string): T | undefined {
    return this.values.get(key) as T | undefined;
  }

  entries(): Array<[string, unknown]> {
    return [...this.values.entries()];
  }

  async set(key: string, value: unknown): Promise<void> {
    await this.mutate([{ key, value }], []);
  }

  async delete(key: string): Promise<void> {
    await this.mutate([], [key]);
  }

  async mutate(entries: Array<{ key: string; value: unknown }>, deletedKeys: string[]): Promise<void> {
    if (!this.opened) throw new Error(`store ${this.fileName} is not open`);
    this.writesInFlight += 1;
    try {
      const reply = await invoke<MutateReply>("clientKvStoreMutate", { fileName: this.fileName, entries, deletedKeys });
      this.rememberOwnMutation(reply.mutationId);
      this.rememberOwnRevision(reply.revision);
      for (const { key } of entries) this.ownWriteRevisions.set(key, reply.revision);
      for (const key of deletedKeys) this.ownWriteRevisions.set(key, reply.revision);
      for (const { key, value } of entries) this.apply(key, value, true);
      for (const key of deletedKeys) this.apply(key, undefined, false);
    } finally {
      this.writesInFlight -= 1;
      if (this.writesInFlight === 0) this.releaseHeldChanges();
    }
  }

  // Calls listener with the key's new value after each change.
  subscribe(key: string, listener: KeyListener): () => void {
    let set = this.listeners.get(key);
    if (!set) this.listeners.set(key, (set = new Set()));
    set.add(listener);
    return () => set.delete(listener);
  }

  async close(): Promise<void> {
    const subscription = this.subscription;
    this.subscription = undefined;
    await (await subscription?.catch(() => undefined))?.();
  }

  private async load(): Promise<void> {
    // The subscription and the file's initialisation side by side: the
    // snapshot waits for both, so no change after it is missed.
    this.subscription ??= listen<ChangePayload>(storeChangedEvent, (event) => void this.onChange(event.payload)).catch(
      (error: unknown) => {
        this.subscription = undefined;
        throw error;
      },
    );
    await Promise.all([
      invoke("clientKvStoreInitialize", { fileName: this.fileName, schemaVersion: storeSchemaVersion }),
      this.subscription,
    ]);
    const snapshot = await invoke<SnapshotReply>("clientKvStoreSnapshot", { fileName: this.fileName });
    this.values = new Map(snapshot.entries);
    this.revision = snapshot.revision;
    this.opened = true;
    this.healthy = true;
  }

  private apply(key: string, value: unknown, exists: boolean): void {
    if (exists) this.values.set(key, value);
    else this.values.delete(key);
    for (const listener of this.listeners.get(key) ?? []) listener(exists ? value : undefined);
  }

  private rememberOwnMutation(mutationId: string): void {
    this.ownMutations.add(mutationId);
    // An own event that never came must not grow the set without bound.
    if (this.ownMutations.size > maxRememberedMutations) {
      const oldest = this.ownMutations.values().next().value;
      if (oldest !== undefined) this.ownMutations.delete(oldest);
    }
  }

  private rememberOwnRevision(revision: number): void {
    if (revision <= this.revision) return;
    this.ownRevisions.add(revision);
    // Without events (a file never announced) the set would only grow; a
    // forgotten number costs at most one needless reload.
    if (this.ownRevisions.size > maxRememberedMutations) this.ownRevisions.delete(Math.min(...this.ownRevisions));
  }

  // The revision the next announced change should carry: every mutation
  // raises the revision by one and its event reaches the pages in revision
  // order, so a later one means an event this page missed.
  private nextExpectedRevision(): number {
    let next = this.revision + 1;
    while (this.ownRevisions.has(next)) next += 1;
    return next;
  }

  private raiseRevision(revision: number): void {
    this.revision = Math.max(this.revision, revision);
    for (const own of this.ownRevisions) if (own <= this.revision) this.ownRevisions.delete(own);
  }

  // After a missed change: the whole file read again, keeping our own later writes.
  private resync(): Promise<void> {
    this.resyncing ??= (async () => {
      try {
        const snapshot = await invoke<SnapshotReply>("clientKvStoreSnapshot", { fileName: this.fileName });
        if (snapshot.revision <= this.revision) return;
        const fresh = new Map(snapshot.entries);
        for (const key of new Set([...this.values.keys(), ...fresh.keys()])) {
          const known = Math.max(this.ownWriteRevisions.get(key) ?? 0, this.changedRevisions.get(key) ?? 0);
          if (known > snapshot.revision) continue;
          const exists = fresh.has(key);
          const value = fresh.get(key);
          if (exists === this.values.has(key) && JSON.stringify(value) === JSON.stringify(this.values.get(key)))
            continue;
          this.apply(key, value, exists);
        }
        this.raiseRevision(snapshot.revision);
      } catch {
        // The copy may now be stale; a later open reloads it.
        this.healthy = false;
      } finally {
        this.resyncing = undefined;
      }
    })();
    return this.resyncing;
  }

  // Reads the key again while a change of it came during the last read and
  // that read answered an older revision; a change that came before a read
  // began is in its answer. A read older than what the page already holds of
  // the key (its own later write, a later change's carried value) is not applied.
  private readBack(key: string, revision: number): Promise<void> {
    this.readBackRevisions.set(key, Math.max(this.readBackRevisions.get(key) ?? 0, revision));
    let reading = this.readsBack.get(key);
    if (!reading) {
      reading = (async () => {
        try {
          for (;;) {
            const askedBefore = this.readBackRevisions.get(key) ?? 0;
            const read = await invoke<ReadReply>("clientKvStoreRead", { fileName: this.fileName, key });
            const known = Math.max(this.ownWriteRevisions.get(key) ?? 0, this.changedRevisions.get(key) ?? 0);
            if (read.revision >= known) {
              this.changedRevisions.set(key, read.revision);
              this.apply(key, read.value, read.exists);
            }
            const asked = this.readBackRevisions.get(key) ?? 0;
            if (asked <= askedBefore || read.revision >= asked) return;
          }
        } finally {
          this.readsBack.delete(key);
          this.readBackRevisions.delete(key);
        }
      })();
      this.readsBack.set(key, reading);
    }
    return reading;
  }

  private releaseHeldChanges(): void {
    const held = this.heldChanges;
    this.heldChanges = [];
    for (const change of held) void this.applyChange(change);
  }

  private async onChange(change: ChangePayload): Promise<void> {
    if (!change || change.fileName !== this.fileName) return;
    if (this.writesInFlight > 0) {
      this.heldChanges.push(change);
      return;
    }
    await this.applyChange(change);
  }

  private async applyChange(change: ChangePayload): Promise<void> {
    // Our own writes are applied from their reply already.
    if (this.ownMutations.delete(change.mutationId)) return;
    // The snapshot or a later change already holds it.
    if (change.revision <= this.revision) return;
    const missedOne = change.revision > this.nextExpectedRevision();
    const carried = new Map((change.values ?? []).map((entry) => [entry.key, entry]));
    const missing: string[] = [];
    // The carried values first, before any await lets a later change apply.
    for (const key of new Set(change.keys)) {
      const known = carried.get(key);
      if (!known) missing.push(key);
      else if ((this.ownWriteRevisions.get(key) ?? 0) < change.revision) {
        this.changedRevisions.set(key, change.revision);
        this.apply(key, known.value, known.exists);
      }
    }
    try {
      await Promise.all(missing.map((key) => this.readBack(key, change.revision)));
      if (missedOne) await this.resync();
      // A reload already under way when this change came may predate it.
      if (change.revision === this.nextExpectedRevision()) this.raiseRevision(change.revision);
      else if (change.revision > this.revision) await this.resync();
    } catch {
      // The copy may now be stale; a later open reloads it.
      this.healthy = false;
    }
  }
}
