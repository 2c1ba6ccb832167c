// The two analytics destinations. Usage goes out through plain HTTP
// collection endpoints; no remote script is added to a page. The product
// analytics SDK is loaded only when the destination is first enabled.
import type { AnalyticsDestination, CleanParams } from "./analyticsClient";

const clientIdKey = "velquist.analytics.client_id";

export function ga4Destination(options: {
  measurementId: string;
  endpoint: string;
  storage: Pick<Storage, "getItem" | "setItem">;
  post: (url: string) => Promise<unknown>;
  // A send that failed after it was handed over.
  step: (line: string) => void;
}): AnalyticsDestination {
  let enabled = false;
  let userId: string | undefined;
  const clientId = () => {
    let id = options.storage.getItem(clientIdKey);
    if (!id) {
      id = `${Math.floor(Math.random() * 2 ** 31)}.${Math.floor(Date.now() / 1000)}`;
      options.storage.setItem(clientIdKey, id);
    }
    return id;
  };
  return {
    name: "ga4",
    send(event, params) {
      if (!enabled || options.measurementId === "") return false;
      const query = new URLSearchParams({
        v: "2",
        tid: options.measurementId,
        cid: clientId(),
        en: event,
        npa: "1",
        gcs: "G111",
      });
      if (userId) query.set("uid", userId);
      for (const [key, value] of Object.entries(params))
        query.set(typeof value === "number" ? `epn.${key}` : `ep.${key}`, String(value));
      void options
        .post(`${options.endpoint}?${query.toString()}`)
        .catch(() => options.step(`[analytics] destination=ga4 event=${event} status=failed`));
      return true;
    },
    setEnabled(value) {
      enabled = value;
    },
    identify(id) {
      userId = id;
    },
    resetIdentity() {
      userId = undefined;
    },
  };
}

interface PostHogLike {
  init(token: string, config: Record<string, unknown>): unknown;
  capture(event: string, properties?: Record<string, unknown>): unknown;
  opt_in_capturing(options?: Record<string, unknown>): void;
  opt_out_capturing(): void;
  identify(id: string, properties?: Record<string, unknown>): void;
  reset(): void;
}

export function postHogDestination(options: {
  token: string;
  host: string;
  load?: () => Promise<PostHogLike>;
}): AnalyticsDestination {
  let enabled = false;
  let client: PostHogLike | undefined;
  let loading: Promise<PostHogLike | undefined> | undefined;
  const queued: Array<(c: PostHogLike) => void> = [];
  const load =
    options.load ??
    (async () => {
      const module = await import("posthog-js");
      return module.default as unknown as PostHogLike;
    });
  const ensure = () => {
    if (client || loading || options.token === "") return;
    loading = load()
      .then((loaded) => {
        loaded.init(options.token, {
          api_host: options.host,
          autocapture: false,
          capture_pageview: false,
          defaults: "2026-01-30",
          disable_external_dependency_loading: true,
          persistence: "localStorage",
        });
        if (enabled) loaded.opt_in_capturing({ captureEventName: false });
        client = loaded;
        for (const run of queued.splice(0)) run(loaded);
        return loaded;
      })
      .catch(() => (loading = undefined));
  };
  const withClient = (run: (c: PostHogLike) => void): boolean => {
    if (client) {
      run(client);
      return true;
    }
    queued.push(run);
    ensure();
    return false;
  };
  return {
    name: "posthog",
    send(event, params: CleanParams) {
      if (!enabled || options.token === "") return false;
      return withClient((c) => c.capture(event === "page_view" ? "$pageview" : event, params));
    },
    setEnabled(value) {
      enabled = value;
      if (value) withClient((c) => c.opt_in_capturing({ captureEventName: false }));
      else if (client) client.opt_out_capturing();
      else queued.length = 0;
    },
    identify(id, traits) {
      if (enabled) withClient((c) => c.identify(id, traits));
    },
    resetIdentity() {
      client?.reset();
    },
  };
}
