import type { StartupFatalRequest } from "./startup_failure/surface";

export {};

declare global {
  interface Window {
    __preMount?: boolean;
    __showStartupFatal?: (request: StartupFatalRequest) => Promise<void>;
    __showPreMountFailure?: (stage: string, cause: unknown) => void;
    __initializeStableWindowShell?: () => void;
    __VELQUIST_WINDOW_CHROME__?: {
      readonly kind: "main" | "translation" | "ocr" | "none";
      readonly heightPx: number;
      readonly frameActions: readonly ("minimize" | "maximize" | "close")[];
      readonly nativeMaterialSurface: boolean;
    };
  }
}
