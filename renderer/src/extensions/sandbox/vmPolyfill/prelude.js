// Evaluated inside every extension VM as "polyfill.js" before the extension script runs.
// It receives the worker's host functions as `__velquist_host` (removed from the global object
// at once), installs the globals an extension may use, and evaluates to the internals object the
// worker drives the VM with. Host work (encoding, parsing, digests, compression, Intl) is done by
// the worker through `host`; everything here is plain ES2020.
(function () {
  "use strict";
  const global = globalThis;
  const host = global.__velquist_host;
  const encode_failure = global.__velquist_encode_failure;
  const rebuild_failure = global.__velquist_rebuild_failure;
  delete global.__velquist_host;
  delete global.__velquist_encode_failure;
  delete global.__velquist_rebuild_failure;
  const instance_id = host.instanceId();
  const define = (target, name, value) =>
    Object.defineProperty(target, name, { value, writable: true, configurable: true, enumerable: false });

