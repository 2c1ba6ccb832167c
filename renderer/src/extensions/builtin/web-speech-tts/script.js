// The system's own speech synthesis; the renderer picks the voice.
function clampNumber(value, min, max, fallback) {
  var n = typeof value === "number" ? value : Number(value);
  if (value === undefined || value === null || value === "" || !isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, n));
}

async function speak(ctx) {
  var text = getCapabilityInputText(ctx.input);
  if (text.trim() === "") return;
  var config = mergeCapabilityConfig(ctx);
  var translation = ctx.input && ctx.input.translation;
  var lang = translation && typeof translation.sourceLang === "string" ? translation.sourceLang : undefined;
  await ctx.audio.play("speech-synthesis", {
    text: text,
    voice: typeof config.voice === "string" && config.voice !== "" ? config.voice : undefined,
    lang: lang,
    rate: clampNumber(config.rate, 0.5, 2, 1),
    pitch: clampNumber(config.pitch, 0, 2, 1),
    volume: clampNumber(config.volume, 0, 1, 1),
  });
}

async function voiceOptions(ctx) {
  var voices = await ctx.platform.ttsVoices();
  return (Array.isArray(voices) ? voices : []).map(function (voice) {
    return { value: voice.voiceURI, label: voice.name + " (" + voice.lang + ")", group: voice.lang };
  });
}

defineExtension(__velquistManifest, {
  capabilities: {
    speak: { run: speak, preferences: { voice: { options: voiceOptions } } },
  },
});
