// Translation with a coding-agent command-line tool the user has installed and
// signed in to, run as a local process in its most restricted mode: no tools,
// no approvals, no session kept. Any sign of a tool or side effect in its
// output ends the run. This build drives Claude Code.

var OUTPUT_LIMIT_BYTES = 4194304;
var CATALOGUE_OUTPUT_LIMIT_BYTES = 1048576;
var CLAUDE_READ_BYTES = 65536;
var CATALOGUE_TTL_MS = 300000;
var CATALOGUE_MAX_ENTRIES = 32;
var CATALOGUE_MAX_MODELS = 1000;
var CATALOGUE_REQUEST_ID = "velquist-model-catalog";

var runCounter = 0;

function textSetting(value) {
  return typeof value === "string" ? value.trim() : "";
}

function agentCommand(config) {
  var path = textSetting(config.executablePath);
  return path !== "" ? path : textSetting(config.agent);
}

function loggedToken(value, longest) {
  var text = String(value);
  return new RegExp("^[A-Za-z0-9_-]{1," + longest + "}$").test(text) ? text : "unknown";
}

function diagnostic(event, outcome, runId, fields) {
  var line =
    "[local-agent] event=" +
    loggedToken(event, 64) +
    " provider=claude outcome=" +
    loggedToken(outcome, 64) +
    " run_id=" +
    loggedToken(runId, 32);
  var extra = fields || {};
  for (var key in extra) {
    if (extra[key] === undefined || extra[key] === null) continue;
    var value = typeof extra[key] === "number" ? String(extra[key]) : loggedToken(extra[key], 64);
    line += " " + key + "=" + value;
  }
  if (outcome === "failure" && String(event).indexOf("model_catalog") === 0) console.warn(line);
  else console.debug(line);
}

function commandSource(command) {
  return /[\\/]/.test(command) ? "explicit" : "path";
}

function agentError(ctx, key, retryable, details) {
  return new ExtensionError(translate(ctx, key), { retryable: retryable, details: details });
}

function cancelledError() {
  var error = new Error("Local Agent invocation cancelled.");
  error.name = "AbortError";
  return error;
}

// A failure of a run as the user reads it.
function runFailure(ctx, error) {
  if (error && error.name === "ExtensionError") return error;
  if (isLocalProcessError(error) && error.code === "COMMAND_NOT_FOUND") {
    return agentError(ctx, "error.binaryMissing", false);
  }
  var message = error && typeof error.message === "string" ? error.message : String(error);
  if ((isLocalProcessError(error) && error.code === "INVOCATION_CLOSED") || /cancel/i.test(message)) {
    return agentError(ctx, "error.cancelled", true);
  }
  return agentError(ctx, "error.providerFailed", true);
}

// ---------------------------------------------------------- output checks

var FORBIDDEN_EVENT_WORDS = ["tool", "mcp", "approval", "permission_request", "command_execution", "file_change"];

function isNonEmptyList(value) {
  return Array.isArray(value) && value.length > 0;
}

function exposesSideEffects(value, depth) {
  if (!value || typeof value !== "object" || depth > 64) return false;
  if (Array.isArray(value)) {
    for (var i = 0; i < value.length; i++) if (exposesSideEffects(value[i], depth + 1)) return true;
    return false;
  }
  if (Object.prototype.hasOwnProperty.call(value, "tool_use_id")) return true;
  if (isNonEmptyList(value.permission_denials)) return true;
  for (var key in value) if (exposesSideEffects(value[key], depth + 1)) return true;
  return false;
}

// Throws when a stream-json event shows a tool or side-effect capability.
function checkClaudeEvent(event) {
  var type = typeof event.type === "string" ? event.type.toLowerCase() : "";
  if (
    type === "system" &&
    (isNonEmptyList(event.tools) || isNonEmptyList(event.mcp_servers) || isNonEmptyList(event.slash_commands))
  ) {
    throw new ExtensionError("Claude exposed a tool or side-effect capability in no-tool mode.");
  }
  for (var i = 0; i < FORBIDDEN_EVENT_WORDS.length; i++) {
    if (type.indexOf(FORBIDDEN_EVENT_WORDS[i]) >= 0) {
      throw new ExtensionError("Claude exposed a tool or side-effect capability in no-tool mode.");
    }
  }
  if (exposesSideEffects(event, 0)) {
    throw new ExtensionError("Claude exposed a tool or side-effect capability in no-tool mode.");
  }
}

// Splits a byte stream into complete lines of UTF-8 text.
function lineReader(onLine) {
  var decoder = new TextDecoder();
  var pending = "";
  return {
    push: function (bytes) {
      pending += decoder.decode(bytes, { stream: true });
      var end;
      while ((end = pending.indexOf("\n")) >= 0) {
        var line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        onLine(line);
      }
    },
    finish: function () {
      pending += decoder.decode();
      if (pending !== "") onLine(pending);
      pending = "";
    },
  };
}

// Reads one stream to its end within the limit, handing each chunk on.
async function drain(process, handle, stream, limit, onChunk) {
  var total = 0;
  for (;;) {
    var chunk =
      stream === "stdout"
        ? await process.readStdout(handle, CLAUDE_READ_BYTES)
        : await process.readStderr(handle, CLAUDE_READ_BYTES);
    if (chunk === null) return total;
    total += chunk.length;
    if (total > limit) throw new ExtensionError("Local Agent " + stream + " exceeded the bounded output limit.");
    onChunk(chunk);
  }
}

function classifyExit(ctx, text) {
  var lower = text.toLowerCase();
  if (/not logged in|authentication|authenticate|login required|unauthorized/.test(lower)) {
    return agentError(ctx, "error.authMissing", false);
  }
  if (/model/.test(lower) && /not found|unavailable|invalid|unsupported/.test(lower)) {
    return agentError(ctx, "error.modelUnavailable", true);
  }
  if (/cancel|cancelled|canceled|timeout|time out|timed out/.test(lower)) {
    return agentError(ctx, "error.cancelled", true);
  }
  return agentError(ctx, "error.providerFailed", true);
}

function claudeTranslateArgs(model, effort) {
  var args = [
    "--print",
    "--safe-mode",
    "--no-chrome",
    "--disable-slash-commands",
    "--strict-mcp-config",
    "--no-session-persistence",
    "--tools",
    "",
    "--permission-mode",
    "plan",
    "--max-turns",
    "1",
    "--output-format",
    "stream-json",
    "--model",
    model,
  ];
  if (effort !== "") args.push("--effort", effort);
  return args;
}

function onAbort(signal, action) {
  if (!signal) return function () {};
  if (signal.aborted) {
    action();
    return function () {};
  }
  signal.addEventListener("abort", action);
  return function () {
    signal.removeEventListener("abort", action);
  };
}

async function translateWithClaude(ctx, command, model, effort, prompt) {
  var runId = (++runCounter).toString(36);
  var process = ctx.localProcess;
  var started = Date.now();
  if (ctx.timing && typeof ctx.timing.mark === "function") ctx.timing.mark("upstream-request-start");
  diagnostic("run", "start", runId, { command_source: commandSource(command) });
  var handle = await process.spawn({
    command: command,
    args: claudeTranslateArgs(model, effort),
    scope: "invocation",
  });
  var aborted = false;
  var stopListening = onAbort(ctx.signal, function () {
    aborted = true;
    process.terminate(handle).catch(function () {});
  });
  try {
    var events = [];
    var stdoutText = "";
    var stderrText = "";
    var failure = null;
    var lines = lineReader(function (line) {
      if (failure || line.trim() === "") return;
      var event;
      try {
        event = JSON.parse(line);
      } catch (_error) {
        failure = new ExtensionError("Claude returned an invalid stream-json event.");
        return;
      }
      try {
        if (!event || typeof event !== "object")
          throw new ExtensionError("Claude returned an invalid stream-json event.");
        checkClaudeEvent(event);
        events.push(event);
      } catch (error) {
        failure = error;
      }
    });
    var outputDecoder = new TextDecoder();
    var errorDecoder = new TextDecoder();
    await process.write(handle, utf8Bytes(prompt));
    await process.closeStdin(handle);
    var outcome = await Promise.all([
      drain(process, handle, "stdout", OUTPUT_LIMIT_BYTES, function (chunk) {
        stdoutText += outputDecoder.decode(chunk, { stream: true });
        lines.push(chunk);
      }),
      drain(process, handle, "stderr", OUTPUT_LIMIT_BYTES, function (chunk) {
        stderrText += errorDecoder.decode(chunk, { stream: true });
      }),
      process.wait(handle),
    ]);
    lines.finish();
    if (aborted) throw cancelledError();
    if (failure) throw failure;
    var status = outcome[2] || {};
    if (status.exitCode !== 0) {
      diagnostic("run", "failure", runId, { exit_code: status.exitCode, elapsed_ms: Date.now() - started });
      throw classifyExit(ctx, stdoutText + "\n" + stderrText);
    }
    var result = null;
    for (var i = events.length - 1; i >= 0; i--) {
      if (events[i].type === "result") {
        result = events[i];
        break;
      }
    }
    if (result && (result.is_error === true || result.subtype === "error")) {
      throw new ExtensionError("Claude returned an unsuccessful result.");
    }
    if (!result || typeof result.result !== "string" || result.result.trim() === "") {
      throw new ExtensionError("Claude returned no translation result.");
    }
    diagnostic("run", "success", runId, { elapsed_ms: Date.now() - started, bytes: outcome[0] });
    return result.result.trim();
  } catch (error) {
    if (aborted || (ctx.signal && ctx.signal.aborted)) throw cancelledError();
    throw error;
  } finally {
    stopListening();
  }
}

async function runTranslate(ctx) {
  var config = mergeCapabilityConfig(ctx);
  if (textSetting(config.agent) === "") throw agentError(ctx, "error.agentRequired", false);
  var model = textSetting(config.model);
  if (model === "") throw agentError(ctx, "error.modelRequired", false);
  var prompt = typeof config.prompt === "string" ? config.prompt : "";
  try {
    return await translateWithClaude(ctx, agentCommand(config), model, textSetting(config.reasoningEffort), prompt);
  } catch (error) {
    rethrowIfAborted(error, ctx.signal);
    throw runFailure(ctx, error);
  }
}

// ---------------------------------------------------------- model catalogue

var catalogues = [];
var pendingCatalogues = {};

function catalogueArgs() {
  return [
    "--output-format",
    "stream-json",
    "--verbose",
    "--input-format",
    "stream-json",
    "--safe-mode",
    "--no-chrome",
    "--disable-slash-commands",
    "--setting-sources=",
    "--strict-mcp-config",
    "--no-session-persistence",
    "--tools",
    "",
    "--permission-mode",
    "plan",
  ];
}

function stderrCategory(text) {
  if (text.trim() === "") return "empty";
  var lower = text.toLowerCase();
  if (/not logged in|authentication|login required|unauthorized/.test(lower)) return "auth-missing";
  if (/unknown option|unrecognized|unexpected argument/.test(lower)) return "unsupported-argument";
  if (/control/.test(lower)) return "control-protocol";
  return "other";
}

function modelsOf(answer) {
  var response = answer && answer.response;
  if (!response || typeof response !== "object") return null;
  if (response.request_id !== CATALOGUE_REQUEST_ID || response.subtype !== "success") return null;
  var body = response.response && typeof response.response === "object" ? response.response : response;
  return Array.isArray(body.models) ? body.models : null;
}

function catalogueEntries(models) {
  var seen = {};
  var entries = [];
  for (var i = 0; i < models.length && entries.length < CATALOGUE_MAX_MODELS; i++) {
    var model = models[i];
    if (!model || typeof model.value !== "string" || model.value === "" || seen[model.value]) continue;
    seen[model.value] = true;
    var efforts = [];
    var levels = Array.isArray(model.supportedEffortLevels) ? model.supportedEffortLevels : [];
    for (var j = 0; j < levels.length; j++) {
      if (typeof levels[j] === "string" && levels[j] !== "" && efforts.indexOf(levels[j]) < 0) efforts.push(levels[j]);
    }
    var label = typeof model.displayName === "string" && model.displayName !== "" ? model.displayName : model.value;
    entries.push({ value: model.value, label: label, reasoningEfforts: efforts });
  }
  if (models.length > 0 && entries.length === 0) throw new ExtensionError("Claude returned no usable model.");
  return entries;
}

async function loadClaudeCatalogue(ctx, command) {
  var runId = (++runCounter).toString(36);
  var process = ctx.localProcess;
  var handle = await process.spawn({
    command: command,
    args: catalogueArgs(),
    env: { CLAUDE_CODE_ENTRYPOINT: "sdk-ts" },
    scope: "invocation",
  });
  var stderrText = "";
  var errorDecoder = new TextDecoder();
  var errors = drain(process, handle, "stderr", CATALOGUE_OUTPUT_LIMIT_BYTES, function (chunk) {
    stderrText += errorDecoder.decode(chunk, { stream: true });
  }).catch(function () {});
  try {
    var request = { type: "control_request", request_id: CATALOGUE_REQUEST_ID, request: { subtype: "initialize" } };
    await process.write(handle, utf8Bytes(JSON.stringify(request) + "\n"));
    var first = null;
    var decoder = new TextDecoder();
    var pending = "";
    var total = 0;
    while (first === null) {
      var chunk = await process.readStdout(handle, CLAUDE_READ_BYTES);
      if (chunk === null) break;
      total += chunk.length;
      if (total > CATALOGUE_OUTPUT_LIMIT_BYTES)
        throw new ExtensionError("Local Agent stdout exceeded the bounded output limit.");
      pending += decoder.decode(chunk, { stream: true });
      var end = pending.indexOf("\n");
      if (end >= 0) first = pending.slice(0, end);
    }
    if (first === null) {
      var status = await process.wait(handle);
      await errors;
      diagnostic("model_catalog_load", "failure", runId, {
        exit_code: status ? status.exitCode : null,
        reason: stderrCategory(stderrText),
      });
      throw new ExtensionError(
        "Claude exited before answering its model list (exit code " +
          (status ? status.exitCode : "unknown") +
          ", " +
          stderrCategory(stderrText) +
          ").",
      );
    }
    var answer;
    try {
      answer = JSON.parse(first);
    } catch (_error) {
      throw new ExtensionError("Claude returned an invalid stream-json event.");
    }
    var models = answer && answer.type === "control_response" ? modelsOf(answer) : null;
    if (!models) throw new ExtensionError("Claude answered its model list with an unexpected message.");
    diagnostic("model_catalog_load", "success", runId, { bytes: total });
    return catalogueEntries(models);
  } finally {
    await process.terminate(handle).catch(function () {});
  }
}

function cachedCatalogue(key, now) {
  for (var i = 0; i < catalogues.length; i++) {
    if (catalogues[i].key !== key) continue;
    var entry = catalogues[i];
    catalogues.splice(i, 1);
    if (now - entry.at >= CATALOGUE_TTL_MS) return null;
    catalogues.push(entry);
    return entry.models;
  }
  return null;
}

async function modelCatalogue(ctx) {
  var config = mergeCapabilityConfig(ctx);
  var command = agentCommand(config);
  if (command === "") return [];
  var key = "claude\n" + command;
  var cached = cachedCatalogue(key, Date.now());
  if (cached) return cached;
  if (!pendingCatalogues[key]) {
    pendingCatalogues[key] = loadClaudeCatalogue(ctx, command)
      .then(function (models) {
        if (models.length > 0) {
          catalogues.push({ key: key, at: Date.now(), models: models });
          while (catalogues.length > CATALOGUE_MAX_ENTRIES) catalogues.shift();
        }
        return models;
      })
      .finally(function () {
        delete pendingCatalogues[key];
      });
  }
  return pendingCatalogues[key];
}

async function modelOptions(ctx) {
  var models = await modelCatalogue(ctx);
  return models.map(function (model) {
    return {
      value: model.value,
      label: model.value === "default" ? translate(ctx, "model.claudeDefault") : model.label,
    };
  });
}

async function effortOptions(ctx) {
  var config = mergeCapabilityConfig(ctx);
  var chosen = textSetting(config.model);
  if (chosen === "") return [];
  var models = await modelCatalogue(ctx);
  for (var i = 0; i < models.length; i++) {
    if (models[i].value === chosen) {
      return models[i].reasoningEfforts.map(function (effort) {
        return { value: effort, label: effort };
      });
    }
  }
  return [];
}

defineExtension(__velquistManifest, {
  capabilities: {
    translate: {
      run: runTranslate,
      preferences: {
        model: { deps: ["agent", "executablePath"], options: modelOptions },
        reasoningEffort: { deps: ["agent", "executablePath", "model"], options: effortOptions },
      },
    },
  },
});
