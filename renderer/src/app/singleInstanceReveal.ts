// A later start of the program asks the main window to prove that it took the
// reveal. Once this document is interactive, every challenge (announced, or
// waiting from before the listener) is answered with its generation.
import { invoke, listen } from "../core/bridge";
import { currentRendererInteractive } from "../core/identity";
import { log } from "../core/log";

export interface RevealAnswerHost {
  listenChallenges(handler: (requestId: string) => void): Promise<unknown>;
  pendingChallenges(): Promise<string[]>;
  acknowledge(requestId: string, navigationGeneration: number): Promise<unknown>;
  interactiveGeneration(): Promise<number>;
  degraded(line: string, error: unknown): void;
}

export async function installRevealAnswers(host: RevealAnswerHost): Promise<void> {
  const acknowledge = async (requestId: string): Promise<void> =>
    void (await host.acknowledge(requestId, await host.interactiveGeneration()));
  await host.listenChallenges(
    (requestId) =>
      void acknowledge(requestId).catch((error: unknown) =>
        host.degraded("[single-instance] reveal acknowledgement failed", error),
      ),
  );
  // The challenges that came before the listener: one refused one is logged
  // and the rest are still answered.
  void host
    .interactiveGeneration()
    .then(() => host.pendingChallenges())
    .then(async (waiting) => {
      for (const requestId of waiting) {
        await acknowledge(requestId).catch((error: unknown) =>
          host.degraded("[single-instance] pending reveal acknowledgement failed", error),
        );
      }
    })
    .catch((error: unknown) => host.degraded("[single-instance] pending reveal acknowledgement failed", error));
}

export function installMainRevealAnswers(): Promise<void> {
  return installRevealAnswers({
    listenChallenges: (handler) =>
      listen<string>("single-instance://reveal-challenge", (event) => handler(event.payload)),
    pendingChallenges: () => invoke<string[]>("pendingSingleInstanceRevealChallenges"),
    acknowledge: (requestId, navigationGeneration) =>
      invoke("acknowledgeSingleInstanceReveal", { requestId, navigationGeneration }),
    interactiveGeneration: currentRendererInteractive,
    degraded: (line, error) => log.degraded(line, error),
  });
}
