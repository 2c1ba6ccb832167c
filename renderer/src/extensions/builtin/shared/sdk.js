// Product constants and the extension SDK entry points every built-in carries.
// Inside the sandbox the worker's own defineExtension takes over.
var PRODUCT_NAME = "Vel Quist";
var SDK_VERSION = "1.0.0";

function defineManifest(manifest) {
  return manifest;
}

var defineExtension =
  typeof globalThis.defineExtension === "function"
    ? globalThis.defineExtension
    : function defineExtensionOutsideSandbox(manifest, handlers) {
        return Object.assign({ manifest: manifest }, handlers, { engine: ">=" + SDK_VERSION });
      };
