// The main window's site icons for the other windows: a window acquires a
// lease on a site's icon, waits for its picture and releases the lease; a
// picture it could not show is not served again. A lease is its window's own.
import type { BusCommandDefinition } from "./bus/commandBus";
import { isSiteIconUrl, type SiteIcons } from "./siteIcons";

// A window that never releases cannot hold the main window's memory without end.
export const maxSiteIconLeases = 256;
export const siteIconSenders = ["translation", "capsule", "ocr", "region-translation-toolbar"] as const;

interface Lease {
  readonly holder: string;
  readonly picture: Promise<string | null>;
}

const record = (args: unknown) =>
  args && typeof args === "object" && !Array.isArray(args) ? (args as Record<string, unknown>) : {};

function urlOf(command: string, args: unknown): string {
  const url = record(args).url;
  if (!isSiteIconUrl(url)) throw new Error(`${command} requires an http or https address`);
  return url;
}

export class SiteIconLeases {
  private readonly leases = new Map<string, Lease>();

  constructor(
    private readonly icons: Pick<SiteIcons, "acquire" | "rejectDisplay">,
    private readonly newId: () => string = () => crypto.randomUUID(),
  ) {}

  acquire(holder: string, url: string): { leaseId: string } {
    if (this.leases.size >= maxSiteIconLeases)
      throw new Error(`siteIcon.acquire refused: ${maxSiteIconLeases} site icons are already held`);
    const leaseId = this.newId();
    // A failed ask answers no picture, as the page would have had on its own.
    const picture = this.icons.acquire(url).catch(() => null);
    this.leases.set(leaseId, { holder, picture });
    return { leaseId };
  }

  async wait(holder: string, leaseId: unknown): Promise<{ dataUrl: string | null }> {
    return { dataUrl: await this.held("siteIcon.wait", holder, leaseId).picture };
  }

  release(holder: string, leaseId: unknown): { released: true } {
    this.held("siteIcon.release", holder, leaseId);
    this.leases.delete(leaseId as string);
    return { released: true };
  }

  get size(): number {
    return this.leases.size;
  }

  private held(command: string, holder: string, leaseId: unknown): Lease {
    const lease = typeof leaseId === "string" ? this.leases.get(leaseId) : undefined;
    if (!lease || lease.holder !== holder) throw new Error(`${command}: the window holds no such site icon lease`);
    return lease;
  }
}

export function siteIconBusCommands(
  icons: Pick<SiteIcons, "acquire" | "rejectDisplay">,
  leases = new SiteIconLeases(icons),
): BusCommandDefinition[] {
  return [
    {
      id: "siteIcon.acquire",
      senders: siteIconSenders,
      effect: "external",
      descriptionKey: "commands.siteIcon.acquire",
      run: (args, { sender }) => leases.acquire(sender, urlOf("siteIcon.acquire", args)),
    },
    {
      id: "siteIcon.wait",
      senders: siteIconSenders,
      descriptionKey: "commands.siteIcon.wait",
      run: (args, { sender }) => leases.wait(sender, record(args).leaseId),
    },
    {
      id: "siteIcon.release",
      senders: siteIconSenders,
      effect: "write",
      descriptionKey: "commands.siteIcon.release",
      run: (args, { sender }) => leases.release(sender, record(args).leaseId),
    },
    {
      id: "siteIcon.rejectDisplay",
      senders: siteIconSenders,
      effect: "write",
      descriptionKey: "commands.siteIcon.rejectDisplay",
      run: async (args) => {
        await icons.rejectDisplay(urlOf("siteIcon.rejectDisplay", args));
        return { rejected: true };
      },
    },
  ];
}
