export {};

declare global {
  interface Window {
    __preMount?: boolean;
    __showStartupFatal?: (stage: string, cause: unknown) => void;
  }
}
