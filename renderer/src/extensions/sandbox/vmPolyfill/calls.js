// A section of the VM polyfill; vmPolyfillSource.ts joins the sections, in order, into one script.
  // ------------------------------------------------------------------------------------------
  // Calls
  const calls = new Map();
  function emit(kind, call, payload) {
    const wire = to_wire(payload);
    host.emit(kind, call.id, wire.json, wire.buffers);
  }
  function finish(call, kind, payload) {
    if (call.finished) return;
    let wire;
    let failure;
    try {
      wire = to_wire(payload);
    } catch (error) {
      // A result that is not a JSON value (a cycle, a BigInt) still ends the call, as an error.
      failure = named_error("ExtensionContractError", `Extension result could not be copied out of the sandbox: ${error && error.message}`);
    }
    call.finished = true;
    calls.delete(call.id);
    if (wire) host.emit(kind, call.id, wire.json, wire.buffers);
    else host.emit("error", call.id, failure_json(failure), []);
  }
  function fail(call, error) {
    if (call.finished) return;
    call.finished = true;
    calls.delete(call.id);
    host.emit("error", call.id, failure_json(error), []);
  }
  const is_thenable = (value) => value !== null && (typeof value === "object" || typeof value === "function") && typeof value.then === "function";
  const is_record = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

  function copy_base(ctx, names) {
    for (const name of names) ctx[name] = ctx_base[name];
    return ctx;
  }
  // Text without braces has no placeholder (nor a malformed one): such settings need no trip to
  // the host, only the same fresh copy the host's answer would have been.
  function may_hold_placeholder(value) {
    if (typeof value === "string") return value.indexOf("{") >= 0 || value.indexOf("}") >= 0;
    if (Array.isArray(value)) return value.some(may_hold_placeholder);
    if (value !== null && typeof value === "object") return Object.keys(value).some((key) => may_hold_placeholder(value[key]));
    return false;
  }
  function resolve_config(config, keys_list, prompt_keys, placeholder_context, input) {
    if (!keys_list.length || !is_record(config)) return config;
    if (!keys_list.some((key) => may_hold_placeholder(config[key]))) return JSON.parse(JSON.stringify(config));
    const resolved = JSON.parse(host.resolvePlaceholders(JSON.stringify({ value: config, keys: keys_list, promptKeys: prompt_keys, context: placeholder_context || {}, input: input || null })));
    return resolved.value;
  }
  function completion_setters(ctx, call) {
    ctx.setCompletion = (value) => {
      if (call.completion !== undefined) throw new Error("ctx.setCompletion() can only be called once per capability invocation.");
      const levels = ["success", "info", "warning"];
      const valid = is_record(value) && Object.keys(value).length === 2 && typeof value.message === "string" && levels.includes(value.level);
      if (!valid) throw named_error("ExtensionContractError", 'ctx.setCompletion() requires exactly { message: string, level: "success" | "info" | "warning" }.');
      call.completion = { message: value.message, level: value.level };
    };
    ctx.reportTranslationCompleteness = (value) => {
      if (call.completeness !== undefined) throw new Error("ctx.reportTranslationCompleteness() can only be called once per capability invocation.");
      if (value !== "incomplete" && value !== "possibly-incomplete") throw new Error('ctx.reportTranslationCompleteness() requires "incomplete" or "possibly-incomplete".');
      call.completeness = value;
    };
  }
  function terminal_extras(call) {
    const extras = {};
    if (call.completion !== undefined) extras.completion = call.completion;
    if (call.completeness !== undefined) extras.translationCompleteness = call.completeness;
    return extras;
  }
  function answer_plain(call, value) {
    if (is_thenable(value)) {
      value.then(
        (result) => finish(call, "result", Object.assign({ result: result === undefined ? null : result }, terminal_extras(call))),
        (error) => fail(call, error),
      );
    } else finish(call, "result", Object.assign({ result: value === undefined ? null : value }, terminal_extras(call)));
  }
  async function answer_stream(call, value) {
    let current = value;
    try {
      while (is_thenable(current)) current = await current;
      if (call.cancelled) return;
      if (current === undefined || current === null) return finish(call, "done", terminal_extras(call));
      let step;
      if (typeof current.getReader === "function") {
        const reader = current.getReader();
        call.source = () => reader.cancel();
        step = () => reader.read();
      } else if (typeof current[Symbol.asyncIterator] === "function") {
        const iterator = current[Symbol.asyncIterator]();
        call.source = () => (typeof iterator.return === "function" ? iterator.return() : undefined);
        step = () => iterator.next();
      } else if (typeof current.next === "function") {
        call.source = () => (typeof current.return === "function" ? current.return() : undefined);
        step = () => current.next();
      } else {
        emit("snapshot", call, current);
        return finish(call, "done", terminal_extras(call));
      }
      for (;;) {
        const next = await step();
        if (call.cancelled) return;
        if (!next || next.done) return finish(call, "done", terminal_extras(call));
        emit("delta", call, next.value);
      }
    } catch (error) {
      if (!call.cancelled) fail(call, error);
    }
  }
  async function answer_iterator(call, iterator) {
    call.source = () => (typeof iterator.return === "function" ? iterator.return() : undefined);
    try {
      for (;;) {
        const next = await iterator.next();
        if (call.cancelled) return;
        if (!next || next.done) return finish(call, "done", {});
        emit("delta", call, next.value);
      }
    } catch (error) {
      if (!call.cancelled) fail(call, error);
    }
  }

  function field_handler(params, name) {
    const preferences = record.handlers.service && record.handlers.service.preferences;
    const field = preferences && preferences[params.fieldKey];
    return field && typeof field[name] === "function" ? field[name] : null;
  }
  function capability_field_handler(params, name) {
    const capabilities = record.handlers.capabilities;
    const capability = capabilities && capabilities[params.capabilityId];
    const preferences = capability && capability.preferences;
    const field = preferences && preferences[params.fieldKey];
    return field && typeof field[name] === "function" ? field[name] : null;
  }
  const field_defaults = { when: true, disabled: false, options: null, validate: null, preview: null };
  const field_names = ["options", "when", "disabled", "validate", "preview"];

  function start_call(call, method, params) {
    const handlers = record.handlers;
    if (method === "onload") {
      if (typeof handlers.onload !== "function") return finish(call, "result", { result: null });
      const ctx = copy_base({}, ["input", "config", "manifest", "host", "storage", "files", "db", "openURL", "clipboard", "ws", "t", "platform"]);
      ctx.previousVersion = params.previousVersion === undefined ? null : params.previousVersion;
      ctx.audio = call_audio(call.id);
      ctx.localProcess = local_process_manager(call.id, false);
      ctx.timing = timing(call);
      ctx_base.previousVersion = ctx.previousVersion;
      const result = handlers.onload(ctx);
      if (is_thenable(result)) result.then(() => finish(call, "result", { result: null }), (error) => fail(call, error));
      else finish(call, "result", { result: null });
      return;
    }
    if (method === "setConfig") {
      ctx_base.config = is_record(params.config) ? params.config : {};
      return finish(call, "result", { result: null });
    }
    if (method === "run") return start_stage_run(call, params);
    if (method === "capability.run" || method === "capability.runBatch") return start_capability(call, method, params);
    if (method === "when") {
      const stage = params.stageType && handlers.stages && handlers.stages[params.stageType];
      if (!stage || typeof stage.when !== "function") return finish(call, "result", { result: true });
      const ctx = stage_ctx(call, params);
      let result;
      try {
        result = stage.when(ctx);
      } catch (error) {
        log_degraded("when-callback", error);
        return finish(call, "result", { result: true });
      }
      if (is_thenable(result)) {
        result.then(
          (value) => finish(call, "result", { result: value }),
          (error) => {
            log_degraded("when-callback", error);
            finish(call, "result", { result: true });
          },
        );
      } else finish(call, "result", { result });
      return;
    }
    const dot = method.indexOf(".");
    const family = dot > 0 ? method.slice(0, dot) : "";
    const name = dot > 0 ? method.slice(dot + 1) : "";
    if (family === "fields" && field_names.includes(name)) {
      const handler = field_handler(params, name);
      if (!handler) return finish(call, "result", { result: field_defaults[name] });
      const ctx = settings_ctx(call, ctx_base.config, null);
      const config = is_record(params.config) ? params.config : ctx_base.config;
      const value = name === "validate" || name === "preview" ? handler(params.value === undefined ? "" : params.value, config, ctx) : handler(config, ctx);
      return answer_plain(call, value);
    }
    if ((family === "capabilityPreference" || family === "entryField") && field_names.includes(name)) {
      const handler = capability_field_handler(params, name);
      if (!handler) return finish(call, "result", { result: name === "options" ? [] : field_defaults[name] });
      let config = is_record(params.capabilityValues) ? params.capabilityValues : {};
      if (family === "entryField") config = Object.assign({}, config, is_record(params.entryValues) ? params.entryValues : is_record(params.draftValues) ? params.draftValues : {});
      const ctx = settings_ctx(call, config, { id: params.capabilityId, config });
      const value = name === "validate" || name === "preview" ? handler(params.value, ctx) : handler(ctx);
      return answer_plain(call, value);
    }
    throw new Error(`Unknown method: ${method}`);
  }
  function timing(call) {
    let marked = false;
    return {
      mark(name) {
        if (name !== "upstream-request-start" || marked) return;
        marked = true;
        host.milestone(call.id, name);
      },
    };
  }
  function settings_ctx(call, config, capability) {
    const ctx = copy_base({}, ["host", "storage", "manifest", "files", "db", "openURL", "clipboard", "t", "platform", "input"]);
    ctx.audio = call_audio(call.id);
    ctx.localProcess = local_process_manager(call.id, true);
    ctx.config = config;
    if (capability) ctx.capability = capability;
    return ctx;
  }
  function call_controller(call) {
    const controller = new AbortController();
    call.controller = controller;
    host.abortBind(controller._acId, call.id);
    return controller;
  }
  function stage_ctx(call, params) {
    const ctx = copy_base({}, ["manifest", "host", "storage", "files", "db", "openURL", "clipboard", "ws", "t", "platform"]);
    ctx.previousVersion = ctx_base.previousVersion === undefined ? null : ctx_base.previousVersion;
    ctx.input = params.input === undefined ? { type: "text", text: "" } : params.input;
    const config = is_record(params.config) ? params.config : ctx_base.config;
    ctx.config = resolve_config(config, record.dynamicKeys, record.promptKeys, params.dynamicPlaceholderContext, ctx.input);
    ctx.signal = call_controller(call).signal;
    ctx.audio = call_audio(call.id);
    ctx.localProcess = local_process_manager(call.id, false);
    ctx.timing = timing(call);
    return ctx;
  }
  function start_stage_run(call, params) {
    const stages = record.handlers.stages;
    const stage = stages && stages[params.stageType];
    if (!stage || typeof stage.run !== "function") throw new Error(`Stage not found: ${params.stageType}`);
    const ctx = stage_ctx(call, params);
    call.cancelHandle = true;
    host.milestone(call.id, "extension-run-start");
    let result;
    if (params.stageType === "recognize") {
      const image = params.image !== undefined ? params.image : ctx.input && ctx.input.image;
      result = stage.run(image, params.lang === undefined ? "auto" : params.lang, ctx);
    }
    else result = stage.run(params.text === undefined ? "" : params.text, ctx);
    if (call.stream && params.stageType === "process") return answer_stream(call, result);
    if (result && typeof result.next === "function") return answer_iterator(call, result);
    return answer_plain(call, result);
  }
  function start_capability(call, method, params) {
    const capabilities = record.handlers.capabilities;
    const entry = capabilities && capabilities[params.capabilityId];
    let handler = null;
    if (method === "capability.run") {
      handler = typeof entry === "function" ? entry : entry && typeof entry.run === "function" ? entry.run : null;
      if (!handler) throw new Error(`Capability run not found: ${params.capabilityId}`);
    } else {
      handler = entry && typeof entry.runBatch === "function" ? entry.runBatch : null;
      if (!handler) return finish(call, "result", { result: { outcome: "unsupported" } });
    }
    const ctx = copy_base({}, ["host", "manifest", "storage", "files", "db", "openURL", "clipboard", "ws", "t"]);
    ctx.audio = call_audio(call.id);
    ctx.localProcess = local_process_manager(call.id, false);
    ctx.timing = timing(call);
    ctx.signal = call_controller(call).signal;
    ctx.input = params.input === undefined || params.input === null ? { type: "void" } : params.input;
    const config = is_record(params.config) ? params.config : ctx_base.config;
    ctx.config = resolve_config(config, record.dynamicKeys, record.promptKeys, params.dynamicPlaceholderContext, ctx.input);
    let capability_config = params.capability && is_record(params.capability.config) ? params.capability.config : is_record(params.capabilityInstance) ? params.capabilityInstance : {};
    capability_config = resolve_config(capability_config, record.dynamicCapabilityKeys[params.capabilityId] || [], record.promptCapabilityKeys[params.capabilityId] || [], params.dynamicPlaceholderContext, ctx.input);
    ctx.capability = { id: params.capabilityId, config: capability_config };
    ctx.params = params.params;
    ctx.workflowState = params.workflowState;
    ctx.workflowCarry = params.workflowCarry;
    ctx.workflowSinkInput = params.workflowSinkInput;
    if (method === "capability.run") completion_setters(ctx, call);
    call.cancelHandle = true;
    host.milestone(call.id, "extension-run-start");
    const result = handler(ctx);
    if (call.stream && method === "capability.run") return answer_stream(call, result);
    return answer_plain(call, result);
  }

