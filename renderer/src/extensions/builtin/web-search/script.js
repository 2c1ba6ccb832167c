// Opens a search page; the URL template's placeholder is resolved by the
// sandbox before the call.
async function openSearch(ctx) {
  var config = capabilityConfigOf(ctx);
  var url = typeof config.urlTemplate === "string" ? config.urlTemplate.trim() : "";
  if (url === "") throw new ExtensionError(translate(ctx, "engineNotFound"), { code: "engineNotFound" });
  await ctx.openURL(url);
}

defineExtension(__velquistManifest, {
  capabilities: { search: openSearch },
});
