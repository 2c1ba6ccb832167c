// The QuickJS engine, compiled to WebAssembly with its own .wasm file (emitted by the build as
// /assets/emscripten-module-<hash>.wasm and loaded once per worker).
import variant from "@jitl/quickjs-wasmfile-release-sync";
import { newQuickJSWASMModuleFromVariant, type QuickJSWASMModule } from "quickjs-emscripten-core";

export function loadQuickJsEngine(): Promise<QuickJSWASMModule> {
  return newQuickJSWASMModuleFromVariant(variant);
}
