// Translation with a coding-agent command-line tool the user has installed and
// signed in to, run as a local process in its most restricted mode: no tools,
// no approvals, no session kept. Any sign of a tool or side effect in its
// output ends the run. Claude Code runs once per translation; the Codex CLI
// keeps one app-server session per instance, a turn at a time.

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

function diagnostic(event, outcome, runId, fields, provider) {
  var line =
    "[local-agent] event=" +
    loggedToken(event, 64) +
    " provider=" +
    (provider === "codex" ? "codex" : "claude") +
    " outcome=" +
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
  return agentError(ctx, "error.providerFailed", true, message.indexOf("Codex App Server") === 0 ? message : undefined);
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
  var effort = textSetting(config.reasoningEffort);
  if (textSetting(config.agent) === "codex") return codexPieces(ctx, agentCommand(config), model, effort, prompt);
  try {
    return await translateWithClaude(ctx, agentCommand(config), model, effort, prompt);
  } catch (error) {
    rethrowIfAborted(error, ctx.signal);
    throw runFailure(ctx, error);
  }
}

// The Codex translation as the pieces it streams, failures as the user reads them.
async function* codexPieces(ctx, command, model, effort, prompt) {
  try {
    yield* translateWithCodex(ctx, command, model, effort, prompt);
  } catch (error) {
    rethrowIfAborted(error, ctx.signal);
    throw runFailure(ctx, error);
  }
}

// ---------------------------------------------------------- Codex CLI

var CODEX_READ_BYTES = 262144;
var CODEX_PROTOCOL_LIMIT_BYTES = 4194304;
var CODEX_STDERR_TAIL_BYTES = 65536;
var CODEX_MINIMUM_VERSION = "0.129.0";
var CODEX_VERSION_TTL_MS = 30000;
var CODEX_VERSION_TIMEOUT_MS = 3000;
var CODEX_VERSION_OUTPUT_BYTES = 65536;
var CODEX_MODEL_PAGE = 100;
var CODEX_MODEL_PAGES = 20;

var CODEX_TURN_EVENTS = ["item/started", "item/completed", "item/agentMessage/delta", "turn/completed", "error"];
var CODEX_ALLOWED_NOTIFICATIONS = [
  "thread/started",
  "thread/status/changed",
  "thread/settings/updated",
  "turn/started",
  "item/agentMessage/delta",
  "item/reasoning/textDelta",
  "item/reasoning/summaryTextDelta",
  "item/reasoning/summaryPartAdded",
  "thread/tokenUsage/updated",
  "account/rateLimits/updated",
  "remoteControl/status/changed",
  "mcpServer/startupStatus/updated",
  "model/rerouted",
  "warning",
  "configWarning",
];
var CODEX_ITEM_TYPES = ["agentMessage", "reasoning", "userMessage"];
var CODEX_ERROR_CODES = [
  "activeTurnNotSteerable",
  "badRequest",
  "contextWindowExceeded",
  "cyberPolicy",
  "httpConnectionFailed",
  "internalServerError",
  "other",
  "responseStreamConnectionFailed",
  "responseStreamDisconnected",
  "responseTooManyFailedAttempts",
  "sandboxError",
  "serverOverloaded",
  "sessionBudgetExceeded",
  "threadRollbackFailed",
  "unauthorized",
  "usageLimitExceeded",
];

// A protocol or turn failure; the run reads it as the provider's failure.
function codexFailure(message) {
  return new Error(message);
}

// JSON lines both ways over an app-server process: requests with rising ids,
// their responses, and notifications kept for whoever reads them.
function codexChannel(process, handle) {
  var decoder = new TextDecoder();
  var pending = "";
  var lines = [];
  var ended = false;
  var nextId = 0;
  var buffered = [];
  var bufferedBytes = 0;

  async function nextLine() {
    for (;;) {
      if (lines.length > 0) return lines.shift();
      if (ended) return null;
      var chunk = await process.readStdout(handle, CODEX_READ_BYTES);
      if (chunk === null) {
        ended = true;
        pending += decoder.decode();
        if (pending.trim() !== "") lines.push(pending);
        pending = "";
        continue;
      }
      pending += decoder.decode(chunk, { stream: true });
      if (pending.length > CODEX_PROTOCOL_LIMIT_BYTES) {
        throw codexFailure("Codex App Server exceeded the bounded protocol buffer.");
      }
      var end;
      while ((end = pending.indexOf("\n")) >= 0) {
        var line = pending.slice(0, end);
        pending = pending.slice(end + 1);
        if (line.trim() !== "") lines.push(line);
      }
    }
  }

  async function nextMessage() {
    var line = await nextLine();
    if (line === null) return null;
    try {
      var message = JSON.parse(line);
      if (message && typeof message === "object") return message;
    } catch (_error) {
      // falls through
    }
    throw codexFailure("Codex App Server returned an invalid protocol message.");
  }

  function keep(message) {
    var size = JSON.stringify(message).length;
    if (bufferedBytes + size > CODEX_PROTOCOL_LIMIT_BYTES) {
      throw codexFailure("Codex App Server exceeded the bounded protocol buffer.");
    }
    bufferedBytes += size;
    buffered.push(message);
  }

  function send(message) {
    return process.write(handle, utf8Bytes(JSON.stringify(message) + "\n"));
  }

  return {
    // A request whose answer nobody waits for.
    fire: function (method, params) {
      return send({ id: ++nextId, method: method, params: params });
    },
    notify: function (method, params) {
      return send(params === undefined ? { method: method } : { method: method, params: params });
    },
    request: async function (method, params) {
      var id = ++nextId;
      await send({ id: id, method: method, params: params });
      for (;;) {
        var message = await nextMessage();
        if (message === null) throw codexFailure("Codex App Server closed its output during " + method + ".");
        var hasId = message.id !== undefined && message.id !== null;
        if (hasId && typeof message.method === "string") {
          throw codexFailure("Codex App Server requested forbidden client action: " + message.method);
        }
        if (hasId) {
          if (message.id !== id) throw codexFailure("Codex App Server returned an unexpected response id.");
          if (message.error) {
            var text = message.error && typeof message.error.message === "string" ? message.error.message : "error";
            throw codexFailure("Codex App Server " + method + " failed: " + text);
          }
          return message.result;
        }
        if (CODEX_TURN_EVENTS.indexOf(message.method) >= 0) keep(message);
        else if (CODEX_ALLOWED_NOTIFICATIONS.indexOf(message.method) < 0) {
          throw codexFailure("Codex App Server exposed forbidden or unknown event: " + String(message.method));
        }
      }
    },
    // The next message of a turn: a kept one first, then what the server sends.
    next: async function () {
      if (buffered.length > 0) {
        var kept = buffered.shift();
        bufferedBytes -= JSON.stringify(kept).length;
        return kept;
      }
      return nextMessage();
    },
  };
}

function parsedVersion(text) {
  var match = /(\d+)\.(\d+)\.(\d+)/.exec(text);
  return match ? [Number(match[1]), Number(match[2]), Number(match[3])] : null;
}

function versionBelow(version, minimum) {
  for (var i = 0; i < 3; i++) {
    if (version[i] !== minimum[i]) return version[i] < minimum[i];
  }
  return false;
}

var versionProbes = [];

async function probeCodexVersion(ctx, command) {
  var now = Date.now();
  for (var i = 0; i < versionProbes.length; i++) {
    if (versionProbes[i].command === command && now - versionProbes[i].at < CODEX_VERSION_TTL_MS) {
      return versionProbes[i].version;
    }
  }
  var process = ctx.localProcess;
  var version = null;
  var handle = null;
  try {
    handle = await process.spawn({ command: command, args: ["--version"], scope: "invocation" });
    var text = "";
    var decoder = new TextDecoder();
    var collect = function (chunk) {
      text += decoder.decode(chunk, { stream: true });
    };
    var timedOut = new Promise(function (_resolve, reject) {
      setTimeout(function () {
        reject(new Error("version probe timed out"));
      }, CODEX_VERSION_TIMEOUT_MS);
    });
    await Promise.race([
      Promise.all([
        drain(process, handle, "stdout", CODEX_VERSION_OUTPUT_BYTES, collect),
        drain(process, handle, "stderr", CODEX_VERSION_OUTPUT_BYTES, collect),
      ]),
      timedOut,
    ]);
    var found = parsedVersion(text);
    version = found ? found.join(".") : null;
  } catch (_error) {
    version = null;
  } finally {
    if (handle) await process.terminate(handle).catch(function () {});
  }
  versionProbes = versionProbes.filter(function (entry) {
    return entry.command !== command;
  });
  versionProbes.push({ command: command, at: Date.now(), version: version });
  while (versionProbes.length > CATALOGUE_MAX_ENTRIES) versionProbes.shift();
  return version;
}

// Why the app server did not start, as the user reads it.
async function codexStartFailure(ctx, command, phase, handle, stderr, error) {
  var process = ctx.localProcess;
  var exitCode = null;
  if (handle) {
    var status = await Promise.race([
      process.wait(handle).catch(function () {
        return null;
      }),
      new Promise(function (resolve) {
        setTimeout(function () {
          resolve(null);
        }, 100);
      }),
    ]);
    if (status && typeof status.exitCode === "number") exitCode = status.exitCode;
  }
  var installed = await probeCodexVersion(ctx, command);
  var code = isLocalProcessError(error) && typeof error.code === "string" ? error.code : "provider_failure";
  var cause = "Codex App Server " + phase + " failed (" + code + ").";
  if (installed && versionBelow(parsedVersion(installed), parsedVersion(CODEX_MINIMUM_VERSION))) {
    return new ExtensionError(
      translate(ctx, "error.codexVersionUnsupported", { version: installed, minimumVersion: CODEX_MINIMUM_VERSION }),
      { retryable: false, code: "unsupported_codex_version", cause: cause },
    );
  }
  var tail = stderr ? stderr.text() : "";
  var details;
  if (/unexpected argument|unknown option|unrecognized/i.test(tail)) {
    details = "Codex App Server rejected an unsupported command-line argument.";
  } else if (tail.trim() !== "") {
    details = tail + "\nphase=" + phase + "\nexit_code=" + (exitCode === null ? "unknown" : exitCode);
  } else {
    details =
      "Codex App Server " + phase + " failed with exit code " + (exitCode === null ? "unknown" : exitCode) + ".";
  }
  return new ExtensionError(translate(ctx, "error.providerFailed"), {
    retryable: true,
    code: phase === "start" ? "app_server_start_failed" : "app_server_initialize_failed",
    details: details,
    cause: cause,
  });
}

// The last 64 KiB of the app server's standard error, read as it comes.
function stderrTail(process, handle) {
  var decoder = new TextDecoder();
  var text = "";
  (async function () {
    for (;;) {
      var chunk = await process.readStderr(handle, CODEX_READ_BYTES);
      if (chunk === null) return;
      text += decoder.decode(chunk, { stream: true });
      if (text.length > CODEX_STDERR_TAIL_BYTES) text = text.slice(text.length - CODEX_STDERR_TAIL_BYTES);
    }
  })().catch(function () {});
  return {
    text: function () {
      return text;
    },
  };
}

// An app-server process, initialized; `scope` is the process scope.
async function startCodexServer(ctx, command, scope) {
  var process = ctx.localProcess;
  var handle;
  try {
    handle = await process.spawn({
      command: command,
      args: ["app-server", "--disable", "apps", "--disable", "plugins", "--disable", "hooks"],
      scope: scope,
    });
  } catch (error) {
    if ((isLocalProcessError(error) && error.code === "COMMAND_NOT_FOUND") || (ctx.signal && ctx.signal.aborted)) {
      throw error;
    }
    throw await codexStartFailure(ctx, command, "start", null, null, error);
  }
  var stderr = stderrTail(process, handle);
  var channel = codexChannel(process, handle);
  try {
    await channel.request("initialize", { clientInfo: { name: "velquist", title: "Velquist", version: "1.0.0" } });
    await channel.notify("initialized");
  } catch (error) {
    var failure =
      ctx.signal && ctx.signal.aborted
        ? error
        : await codexStartFailure(ctx, command, "initialize", handle, stderr, error);
    await process.terminate(handle).catch(function () {});
    throw failure;
  }
  return { command: command, handle: handle, channel: channel, stderr: stderr };
}

var codexSession = null;
var codexQueue = Promise.resolve();

async function endCodexSession(ctx, session, reason, runId) {
  if (codexSession === session) codexSession = null;
  diagnostic("session_end", "success", runId, { reason: reason }, "codex");
  await ctx.localProcess.terminate(session.handle).catch(function () {});
}

// Strips leading white space from the answer and holds back each piece's
// trailing white space until more text follows.
function codexStreamText() {
  var streamed = "";
  var held = "";
  return {
    streamed: function () {
      return streamed;
    },
    piece: function (delta) {
      var text = held + delta;
      if (streamed === "") text = text.replace(/^\s+/, "");
      var trailing = /\s+$/.exec(text);
      held = trailing ? trailing[0] : "";
      var out = trailing ? text.slice(0, trailing.index) : text;
      streamed += out;
      return out;
    },
    reset: function () {
      streamed = "";
      held = "";
    },
  };
}

async function* codexTurn(session, threadId, turnId, runId) {
  var stream = codexStreamText();
  var finalText = null;
  for (;;) {
    var message = await session.channel.next();
    if (message === null) throw codexFailure("Codex App Server closed its output during the turn.");
    var hasId = message.id !== undefined && message.id !== null;
    if (hasId && typeof message.method === "string") {
      throw codexFailure("Codex App Server requested forbidden client action: " + message.method);
    }
    if (hasId) throw codexFailure("Codex App Server returned an unexpected response id.");
    var params = message.params || {};
    if (CODEX_TURN_EVENTS.indexOf(message.method) < 0) {
      if (CODEX_ALLOWED_NOTIFICATIONS.indexOf(message.method) < 0) {
        throw codexFailure("Codex App Server exposed forbidden or unknown event: " + String(message.method));
      }
      continue;
    }
    if (params.threadId !== undefined && params.threadId !== threadId) continue;
    if (params.turnId !== undefined && params.turnId !== turnId) continue;
    if (message.method === "item/started" || message.method === "item/completed") {
      var item = params.item || {};
      if (CODEX_ITEM_TYPES.indexOf(item.type) < 0) {
        throw codexFailure("Codex App Server exposed forbidden item type: " + String(item.type));
      }
      if (message.method === "item/completed" && item.type === "agentMessage" && typeof item.text === "string") {
        finalText = item.text;
      }
    } else if (message.method === "item/agentMessage/delta") {
      var out = stream.piece(typeof params.delta === "string" ? params.delta : "");
      if (out !== "") yield out;
    } else if (message.method === "error") {
      var error = params.error || {};
      var code = error.codexErrorInfo && typeof error.codexErrorInfo === "string" ? error.codexErrorInfo : "unknown";
      diagnostic(
        "turn_error",
        params.willRetry ? "retry" : "failure",
        runId,
        {
          reason: CODEX_ERROR_CODES.indexOf(code) >= 0 ? code : "unknown",
        },
        "codex",
      );
      if (params.willRetry) {
        if (stream.streamed() !== "") throw codexFailure("Codex App Server cannot retry after streaming text.");
        stream.reset();
        finalText = null;
        continue;
      }
      throw codexFailure(typeof error.message === "string" ? error.message : "Codex turn failed.");
    } else if (message.method === "turn/completed") {
      var turn = params.turn || {};
      if (turn.status !== "completed") {
        var turnError = turn.error && typeof turn.error.message === "string" ? turn.error.message : null;
        throw codexFailure(turnError || "Codex turn ended with status " + String(turn.status) + ".");
      }
      if (finalText === null || finalText.trim() === "") throw codexFailure("Codex returned no translation result.");
      var answer = finalText.replace(/^\s+/, "");
      if (stream.streamed() === "") {
        yield answer.trim();
        return;
      }
      if (answer.indexOf(stream.streamed()) !== 0) {
        throw codexFailure("Codex App Server streamed text does not match the completed result.");
      }
      var rest = answer.slice(stream.streamed().length).replace(/\s+$/, "");
      if (rest !== "") yield rest;
      return;
    }
  }
}

async function* translateWithCodex(ctx, command, model, effort, prompt) {
  // One turn at a time on the instance's session.
  var previous = codexQueue;
  var release;
  codexQueue = new Promise(function (resolve) {
    release = resolve;
  });
  var runId = (++runCounter).toString(36);
  var session = null;
  var turnStarted = null;
  var finished = false;
  var stopListening = function () {};
  try {
    await previous;
    if (ctx.signal && ctx.signal.aborted) throw cancelledError();
    diagnostic("run", "start", runId, { command_source: commandSource(command) }, "codex");
    if (codexSession && codexSession.command !== command)
      await endCodexSession(ctx, codexSession, "command_changed", runId);
    if (!codexSession) codexSession = await startCodexServer(ctx, command, "instance");
    session = codexSession;
    stopListening = onAbort(ctx.signal, function () {
      if (turnStarted) session.channel.fire("turn/interrupt", turnStarted).catch(function () {});
      // A server that does not end its turn when asked is ended.
      setTimeout(function () {
        if (!finished) ctx.localProcess.terminate(session.handle).catch(function () {});
      }, 2000);
    });
    var thread = await session.channel.request("thread/start", {
      approvalPolicy: "never",
      cwd: ".",
      ephemeral: true,
      model: model,
      sandbox: "read-only",
    });
    var threadInfo = thread && thread.thread ? thread.thread : thread;
    if (!threadInfo || threadInfo.ephemeral !== true || typeof threadInfo.id !== "string") {
      throw codexFailure("Codex App Server did not create an ephemeral thread.");
    }
    if (ctx.timing && typeof ctx.timing.mark === "function") ctx.timing.mark("upstream-request-start");
    var turnParams = {
      approvalPolicy: "never",
      input: [{ type: "text", text: prompt }],
      model: model,
      sandboxPolicy: { networkAccess: false, type: "readOnly" },
      threadId: threadInfo.id,
    };
    if (effort !== "") turnParams.effort = effort;
    var started = await session.channel.request("turn/start", turnParams);
    var turnInfo = started && started.turn ? started.turn : started;
    var turnId = turnInfo && typeof turnInfo.id === "string" ? turnInfo.id : undefined;
    turnStarted = { threadId: threadInfo.id, turnId: turnId };
    yield* codexTurn(session, threadInfo.id, turnId, runId);
    finished = true;
    diagnostic("run", "success", runId, {}, "codex");
  } catch (error) {
    if (session)
      await endCodexSession(ctx, session, ctx.signal && ctx.signal.aborted ? "cancelled" : "provider_failure", runId);
    if (ctx.signal && ctx.signal.aborted) throw cancelledError();
    throw error;
  } finally {
    stopListening();
    // A consumer that stops reading early ends the session.
    if (!finished && session && codexSession === session) await endCodexSession(ctx, session, "stream_closed", runId);
    release();
  }
}

async function loadCodexCatalogue(ctx, command) {
  var runId = (++runCounter).toString(36);
  var server = await startCodexServer(ctx, command, "invocation");
  try {
    var entries = [];
    var seenCursors = {};
    var cursor = null;
    for (var page = 0; ; page++) {
      if (page >= CODEX_MODEL_PAGES) throw codexFailure("Codex returned more model pages than allowed.");
      var params = { includeHidden: false, limit: CODEX_MODEL_PAGE };
      if (cursor !== null) params.cursor = cursor;
      var result = (await server.channel.request("model/list", params)) || {};
      var models = Array.isArray(result.data) ? result.data : Array.isArray(result.models) ? result.models : [];
      for (var i = 0; i < models.length; i++) {
        var model = models[i] || {};
        if (model.hidden === true) continue;
        if (typeof model.model !== "string" || model.model === "")
          throw codexFailure("Codex returned a model without an id.");
        var efforts = [];
        var supported = Array.isArray(model.supportedReasoningEfforts) ? model.supportedReasoningEfforts : [];
        for (var j = 0; j < supported.length; j++) {
          var effort = supported[j] && supported[j].reasoningEffort;
          if (typeof effort === "string" && effort !== "" && efforts.indexOf(effort) < 0) efforts.push(effort);
        }
        var label = typeof model.displayName === "string" && model.displayName !== "" ? model.displayName : model.model;
        entries.push({ value: model.model, label: label, reasoningEfforts: efforts });
        if (entries.length > CATALOGUE_MAX_MODELS) throw codexFailure("Codex returned more models than allowed.");
      }
      var next = typeof result.nextCursor === "string" && result.nextCursor !== "" ? result.nextCursor : null;
      if (next === null) break;
      if (seenCursors[next]) throw codexFailure("Codex returned a repeated model page cursor.");
      seenCursors[next] = true;
      cursor = next;
    }
    diagnostic("model_catalog_load", "success", runId, {}, "codex");
    return entries;
  } catch (error) {
    diagnostic("model_catalog_load", "failure", runId, {}, "codex");
    throw error;
  } finally {
    await ctx.localProcess.terminate(server.handle).catch(function () {});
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
  var agent = textSetting(config.agent) === "codex" ? "codex" : "claude";
  var key = agent + "\n" + command;
  var cached = cachedCatalogue(key, Date.now());
  if (cached) return cached;
  if (!pendingCatalogues[key]) {
    pendingCatalogues[key] = (agent === "codex" ? loadCodexCatalogue(ctx, command) : loadClaudeCatalogue(ctx, command))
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
  var claude = textSetting(mergeCapabilityConfig(ctx).agent) !== "codex";
  var models = await modelCatalogue(ctx);
  return models.map(function (model) {
    return {
      value: model.value,
      label: claude && model.value === "default" ? translate(ctx, "model.claudeDefault") : model.label,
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
