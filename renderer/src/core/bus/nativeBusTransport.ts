// The bus over the native side: `command_bus_emit` sends, the "command-bus"
// event delivers, `command_bus_consume_sender_proof` proves who sent it.
import { invoke, listen } from "../bridge";
import type { BusMessage, BusTransport, OutgoingBusMessage } from "./commandBus";

export const commandBusEvent = "command-bus";

function readMessage(payload: unknown): BusMessage | undefined {
  if (typeof payload !== "object" || payload === null) return undefined;
  const value = payload as Record<string, unknown>;
  const text = (key: string) => (typeof value[key] === "string" ? (value[key] as string) : undefined);
  const id = text("id");
  const sender = text("sender");
  const senderProof = text("senderProof");
  if (!id || !sender || !senderProof) return undefined;
  return {
    id,
    args: value.args,
    sender,
    senderHost: text("senderHost") ?? sender,
    senderProof,
    target: text("target") ?? "",
    requestId: text("requestId"),
    operationId: text("operationId"),
  };
}

export const nativeBusTransport: BusTransport = {
  async send(target: string, message: OutgoingBusMessage): Promise<void> {
    await invoke("commandBusEmit", {
      target,
      id: message.id,
      args: message.args ?? null,
      requestId: message.requestId ?? null,
      operationId: message.operationId ?? null,
      issuedAtUnixMs: Date.now(),
    });
  },
  async spendProof(message: BusMessage): Promise<boolean> {
    const spent = await invoke<boolean>("commandBusConsumeSenderProof", {
      sender: message.sender,
      senderProof: message.senderProof,
      requestId: message.requestId ?? null,
      operationId: message.operationId ?? null,
      issuedAtUnixMs: Date.now(),
    });
    return spent === true;
  },
  async subscribe(deliver) {
    const unlisten = await listen<unknown>(commandBusEvent, (event) => {
      const message = readMessage(event.payload);
      if (message) deliver(message);
    });
    return () => void unlisten().catch(() => {});
  },
};
