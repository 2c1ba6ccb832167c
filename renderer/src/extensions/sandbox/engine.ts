// The QuickJS engine, compiled to WebAssembly with its own .wasm file (emitted by the build as
// /assets/emscripten-module-<hash>.wasm). Each call makes an instance of its own: every VM has
// one, so that one engine's fault ends one VM.
import variant from "@jitl/quickjs-wasmfile-release-sync";
import { newQuickJSWASMModuleFromVariant, type QuickJSWASMModule } from "quickjs-emscripten-core";

export function loadQuickJsEngine(): Promise<QuickJSWASMModule> {
  return newQuickJSWASMModuleFromVariant(variant);
}
