// Site icons asked of the main window over the bus: a lease per ask, its
// picture waited for and the lease given back, by the window that holds it.
import { describe, expect, it } from "vitest";
import { CommandBus, refusedBusSenderText } from "../../src/core/bus/commandBus";
import { maxSiteIconLeases, SiteIconLeases, siteIconBusCommands } from "../../src/core/siteIconBus";
import { MemoryBusNetwork } from "../support/memoryBus";

const png = "data:image/png;base64,iVBORw0KGgo=";
const url = "https://example.com/favicon.png";

// The main window's icons in memory: each ask stays open until `answer` ends it.
function mainIcons() {
  const asked: string[] = [];
  const rejected: string[] = [];
  const open = new Map<string, (picture: string | null) => void>();
  const icons = {
    acquire: (asking: string) => {
      asked.push(asking);
      return new Promise<string | null>((done) => open.set(asking, done));
    },
    rejectDisplay: async (shown: string) => void rejected.push(shown),
  };
  return { icons, asked, rejected, answer: (asking: string, picture: string | null) => open.get(asking)?.(picture) };
}

async function pages() {
  const network = new MemoryBusNetwork();
  const world = mainIcons();
  const leases = new SiteIconLeases(world.icons);
  const main = new CommandBus("main", network.transport("main"));
  main.registerAll(siteIconBusCommands(world.icons, leases));
  const translation = new CommandBus("translation", network.transport("translation"));
  const capsule = new CommandBus("capsule", network.transport("capsule"));
  const extensionPage = new CommandBus("extension:community/acme.reverse", network.transport("extension-page"));
  await Promise.all([main.connect(), translation.connect(), capsule.connect(), extensionPage.connect()]);
  return { ...world, leases, translation, capsule, extensionPage };
}

describe("site icons over the bus", () => {
  it("acquires, waits for and releases an icon from another window", async () => {
    const { translation, asked, answer, leases } = await pages();
    const { leaseId } = await translation.execute<{ leaseId: string }>("siteIcon.acquire", { url });
    expect(asked).toEqual([url]);
    const waited = translation.execute("siteIcon.wait", { leaseId });
    answer(url, png);
    expect(await waited).toEqual({ dataUrl: png });
    // The picture stays the lease's until it is given back.
    expect(await translation.execute("siteIcon.wait", { leaseId })).toEqual({ dataUrl: png });
    expect(await translation.execute("siteIcon.release", { leaseId })).toEqual({ released: true });
    expect(leases.size).toBe(0);
    await expect(translation.execute("siteIcon.wait", { leaseId })).rejects.toThrow("holds no such site icon lease");
    await expect(translation.execute("siteIcon.release", { leaseId })).rejects.toThrow("holds no such site icon lease");
  });

  it("keeps a lease its window's own, and refuses what is not a web address", async () => {
    const { translation, capsule, answer } = await pages();
    const { leaseId } = await translation.execute<{ leaseId: string }>("siteIcon.acquire", { url });
    await expect(capsule.execute("siteIcon.wait", { leaseId })).rejects.toThrow("holds no such site icon lease");
    await expect(capsule.execute("siteIcon.release", { leaseId })).rejects.toThrow("holds no such site icon lease");
    answer(url, null);
    expect(await translation.execute("siteIcon.wait", { leaseId })).toEqual({ dataUrl: null });
    for (const bad of [{}, { url: "file:///etc/passwd" }, { url: 5 }])
      await expect(translation.execute("siteIcon.acquire", bad)).rejects.toThrow(
        "siteIcon.acquire requires an http or https address",
      );
  });

  it("tells the main window of a picture a window could not show", async () => {
    const { capsule, rejected } = await pages();
    expect(await capsule.execute("siteIcon.rejectDisplay", { url })).toEqual({ rejected: true });
    expect(rejected).toEqual([url]);
  });

  it("offers nothing to an extension's page", async () => {
    const { extensionPage, asked } = await pages();
    for (const id of ["siteIcon.acquire", "siteIcon.wait", "siteIcon.release", "siteIcon.rejectDisplay"])
      await expect(extensionPage.execute(id, { url, leaseId: "x" }, { target: "main" })).rejects.toThrow(
        refusedBusSenderText(id, "extension-page"),
      );
    expect(asked).toEqual([]);
  });

  it("refuses more leases than it holds at once, and takes one again after a release", async () => {
    let ids = 0;
    const leases = new SiteIconLeases(mainIcons().icons, () => `lease-${(ids += 1)}`);
    for (let held = 0; held < maxSiteIconLeases; held += 1) leases.acquire("translation", url);
    expect(() => leases.acquire("translation", url)).toThrow("site icons are already held");
    leases.release("translation", "lease-1");
    expect(leases.acquire("translation", url)).toEqual({ leaseId: `lease-${maxSiteIconLeases + 1}` });
  });
});
