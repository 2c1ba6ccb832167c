// The interface language follows the setting `app.language` and, without
// one, the system's UI language; a change of either setting reaches every
// open page through the settings store's change events.
import { settingsStore } from "../stores";
import { languageOfSetting, setUiLanguage, systemUiLanguages } from "./textCatalogue";

export const appLanguageKey = "app.language";

export async function initAppUiLanguageFromStore(): Promise<void> {
  await setUiLanguage(languageOfSetting(settingsStore.get(appLanguageKey), systemUiLanguages()));
  settingsStore.subscribe(appLanguageKey, () => {
    void setUiLanguage(languageOfSetting(settingsStore.get(appLanguageKey), systemUiLanguages()));
  });
}
