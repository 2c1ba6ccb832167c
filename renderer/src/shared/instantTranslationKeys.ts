// The four settings of instant translation of a selection.
export const instantTranslationKeys = {
  enabled: "translation.selectionInstantEnabled",
  presentation: "translation.selectionInstantPresentation",
  panelVisibleOnly: "translation.selectionInstantPanelVisibleOnly",
  compatibilityCopy: "translation.selectionInstantCompatibilityCopy",
} as const;
