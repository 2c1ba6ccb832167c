import helpersSource from "./shared/helpers.js?raw";
import sdkSource from "./shared/sdk.js?raw";

// A built-in is one self-contained classic script: the SDK copy, the shared
// helpers and the extension's own body inside one function, with its manifest
// as the value the body hands to defineExtension.
export function composeBuiltinSource(manifest: unknown, body: string): string {
  return [
    "(function () {",
    '"use strict";',
    `var __velquistManifest = ${JSON.stringify(manifest)};`,
    sdkSource,
    helpersSource,
    body,
    "})();",
    "",
  ].join("\n");
}
