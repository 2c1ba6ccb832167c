// The consent flag is the native side's; the page keeps a snapshot of it,
// false until read, and tells its subscribers. Writes are serialised; a
// change announced during a write wins over the written value.
export interface ConsentHost {
  read(): Promise<boolean>;
  write(enabled: boolean): Promise<void>;
  onChanged(handler: (enabled: boolean) => void): Promise<() => void>;
}

export class ConsentSnapshot {
  private value = false;
  private changeSeen = 0;
  private readonly subscribers = new Set<(enabled: boolean) => void>();
  private writes: Promise<void> = Promise.resolve();

  constructor(private readonly host: ConsentHost) {}

  get enabled(): boolean {
    return this.value;
  }

  subscribe(listener: (enabled: boolean) => void): () => void {
    this.subscribers.add(listener);
    return () => this.subscribers.delete(listener);
  }

  async initialize(): Promise<void> {
    await this.host.onChanged((enabled) => {
      this.changeSeen += 1;
      this.apply(enabled === true);
    });
    const seen = this.changeSeen;
    let read = false;
    try {
      read = (await this.host.read()) === true;
    } catch {
      read = false;
    }
    if (this.changeSeen === seen) this.apply(read);
  }

  set(enabled: boolean): Promise<void> {
    this.writes = this.writes.then(async () => {
      const seen = this.changeSeen;
      await this.host.write(enabled);
      if (this.changeSeen !== seen) {
        try {
          this.apply((await this.host.read()) === true);
        } catch {
          // Nothing is applied when the value cannot be read back.
        }
        return;
      }
      this.apply(enabled);
    });
    return this.writes;
  }

  private apply(enabled: boolean): void {
    if (enabled === this.value) return;
    this.value = enabled;
    for (const listener of [...this.subscribers]) listener(enabled);
  }
}
