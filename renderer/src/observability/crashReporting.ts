// The crash-report client: loaded only once consent is on, closed when it
// goes off. Transitions are serialised; a later one supersedes a pending one.
import { crashReportRelease } from "./releaseName";
import { scrubCrashEvent } from "./crashEventScrubber";

export interface CrashClient {
  close(timeoutMs: number): Promise<unknown>;
}

export type LoadCrashClient = (options: {
  dsn: string;
  release: string;
  beforeSend: (event: Record<string, unknown>) => Record<string, unknown> | null;
}) => Promise<CrashClient>;

export class CrashReporting {
  private client: CrashClient | undefined;
  private latestEventId: string | null = null;
  private wanted = false;
  private chain: Promise<void> = Promise.resolve();
  private loads = 0;

  constructor(
    private readonly load: LoadCrashClient,
    private readonly dsn: string,
    private readonly version: () => Promise<string>,
    private readonly degraded: (line: string, error: unknown) => void,
  ) {}

  get loadCount(): number {
    return this.loads;
  }

  latestAcceptedEventId(): string | null {
    return this.wanted ? this.latestEventId : null;
  }

  apply(enabled: boolean): Promise<void> {
    this.wanted = enabled;
    this.chain = this.chain
      .then(() => (this.wanted ? this.turnOn() : this.turnOff()))
      .catch((error: unknown) => this.degraded("[observability] renderer consent transition failed", error));
    return this.chain;
  }

  private async turnOn(): Promise<void> {
    if (this.client || this.dsn === "") return;
    this.loads += 1;
    const client = await this.load({
      dsn: this.dsn,
      release: crashReportRelease(await this.version()),
      beforeSend: (event) => {
        if (!this.wanted) return null;
        if (typeof event.event_id === "string") this.latestEventId = event.event_id;
        return scrubCrashEvent(event);
      },
    });
    if (!this.wanted) {
      await client.close(1);
      return;
    }
    this.client = client;
  }

  private async turnOff(): Promise<void> {
    this.latestEventId = null;
    const client = this.client;
    this.client = undefined;
    if (client) await client.close(1);
  }
}
