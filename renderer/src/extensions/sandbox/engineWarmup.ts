// A throwaway VM's streamed calls, run at the worker's first pause, so that a person's first call
// does not pay for what every first call pays: V8 compiling the worker's glue functions and the
// engine's WebAssembly functions at their first use (the compiled code is shared by every
// instance of the engine's module). The VM's requests are answered here: its messages never leave
// the worker and it sends nothing out of the machine.
import type { WorkerOutMessage } from "./protocol";
import { settle } from "./vmDelivery";
import { destroyVm } from "./vmTeardown";
import { handleMessage } from "./workerMessages";
import { createWorkerState, type SandboxWorkerState } from "./workerState";

export const engine_warmup_quiet_ms = 50;

const warm_up_id = "__warm-up";
const warm_up_call_id = "warm-up-call";
// A few calls, so that what every call runs is hot enough for the engine's faster code.
const warm_up_calls = 4;
const warm_up_stream_id = "warm-up-body";

// A translator's road in brief: a JSON POST, an event stream read chunk by chunk, deltas.
const warm_up_source = `defineExtension({ id: "warm-up", capabilities: [{ id: "translate" }] }, {
  capabilities: {
    translate: {
      async *run(ctx) {
        const config = Object.assign({ model: "m", temperature: 0.3 }, ctx.config);
        const prompt = "Translate into {to}:\\n{text}".replace(/\\{(\\w+)\\}/g, (_all, key) =>
          key === "text" ? ctx.input.text.trim() : "French",
        );
        const started = Date.now();
        const response = await fetch("https://warm-up.invalid/v1/chat", {
          method: "POST",
          headers: { "content-type": "application/json", authorization: "Bearer -" },
          body: JSON.stringify({
            model: config.model,
            temperature: Math.min(1, Math.max(0, config.temperature)),
            messages: [{ role: "user", content: prompt }].filter((message) => message.content.length > 0),
            stream: true,
            keys: Object.keys(config).sort().join(","),
            started,
          }),
          signal: ctx.signal,
        });
        if (response.status !== 200 || !response.body) throw new Error("status " + response.status);
        const reader = response.body.getReader();
        const decoder = new TextDecoder();
        let pending = "";
        for (;;) {
          const { done, value } = await reader.read();
          if (done) return;
          pending += decoder.decode(value, { stream: true });
          const lines = pending.split("\\n");
          pending = lines.pop();
          for (const line of lines) {
            if (!line.startsWith("data: ") || line === "data: [DONE]") continue;
            let parsed;
            try {
              parsed = JSON.parse(line.slice(6));
            } catch (error) {
              continue;
            }
            const delta = parsed.choices.map((choice) => choice.delta.content || "").join("");
            if (/\\S/.test(delta)) yield { type: "markdown", content: delta };
          }
        }
      },
    },
  },
});`;

const event = (content: string) => `data: ${JSON.stringify({ choices: [{ delta: { content } }] })}\n\n`;
const warm_up_chunks = [event("Bon"), event("jour") + "data: [DONE]\n\n"].map((text) => new TextEncoder().encode(text));

export interface EngineWarmup {
  // Whether the call streamed its deltas to its end; the VM is gone by then.
  readonly done: Promise<boolean>;
  // Ends it where it stands (the worker shuts down).
  stop(): void;
}

export function warmEngine(worker: SandboxWorkerState): EngineWarmup {
  let stop = () => {};
  const done = new Promise<boolean>((resolve) => {
    let deltas = 0;
    let chunk = 0;
    let calls = 0;
    let ended = false;
    // Each step is a task of its own, so that the worker's own messages go between them.
    const later = (step: () => void | Promise<void>) =>
      worker.timers.setTimeout(() => {
        if (ended) return;
        Promise.resolve()
          .then(step)
          .catch(() => end(false));
      }, 0);
    const end = (ok: boolean) => {
      if (ended) return;
      ended = true;
      const record = state.vms.get(warm_up_id);
      if (record) destroyVm(state, record, { unload: false, drain: false, cancelStreams: false });
      resolve(ok);
    };
    const call = () =>
      later(() => {
        calls += 1;
        chunk = 0;
        return handleMessage(state, {
          messageType: "call",
          extensionId: warm_up_id,
          id: `${warm_up_call_id}-${calls}`,
          method: "capability.run",
          params: { capabilityId: "translate", input: { type: "text", text: `Hello ${calls}` }, config: {} },
          streamResult: true,
        });
      });
    const answer = (id: string, value: unknown) =>
      later(() => {
        const record = state.vms.get(warm_up_id);
        if (record) settle(state, record, id, true, value);
      });
    const heard = (message: WorkerOutMessage) => {
      switch (message.messageType) {
        case "ready":
          return call();
        case "rpc-request":
          if (message.method === "http.request")
            return answer(message.id, {
              status: 200,
              statusText: "OK",
              headers: [["content-type", "text/event-stream"]],
              bodyStreamId: warm_up_stream_id,
              finalUrl: "https://warm-up.invalid/v1/chat",
            });
          if (message.method === "http.body.read") {
            const bytes = warm_up_chunks[chunk++];
            return answer(message.id, bytes ? { done: false, value: bytes } : { done: true });
          }
          return answer(message.id, null);
        case "call-stream-delta":
          deltas += 1;
          return;
        case "call-stream-done":
          if (calls < warm_up_calls) return call();
          return later(() => end(deltas === warm_up_chunks.length * warm_up_calls));
        case "call-error":
          return later(() => end(false));
        default:
          return;
      }
    };
    const state = createWorkerState(
      { post: heard, onMessage: () => {} },
      {
        loadEngine: worker.loadEngine,
        clock: worker.clock,
        timers: worker.timers,
        watchdogLimitMs: worker.watchdogLimitMs,
      },
    );
    later(() =>
      handleMessage(state, {
        messageType: "create-vm",
        extensionId: warm_up_id,
        source: warm_up_source,
        config: {},
        host: { locale: "en", platform: "windows", version: "0" },
        translations: {},
        permissions: ["network"],
        rpcSecret: crypto.randomUUID(),
        persistent: false,
      }),
    );
    stop = () => end(false);
  });
  return { done, stop: () => stop() };
}
