import { describe, expect, it } from "vitest";
import { en } from "../../src/core/i18n/en";
import { setUiLanguage, t, uiLanguages } from "../../src/core/i18n/textCatalogue";
import { startHiddenNotification } from "../../src/app/startTexts";

describe("the start-hidden notice the main window hands the native side", () => {
  it.each(uiLanguages)("reads the general settings' notice texts in %s", async (language) => {
    await setUiLanguage(language);
    try {
      const title = t("settings.general.startHiddenNotificationTitle");
      const body = t("settings.general.startHiddenNotificationBody");
      expect(startHiddenNotification.notificationTitle).toBe(title);
      expect(startHiddenNotification.notificationBody).toBe(body);
      expect(title).not.toBe("settings.general.startHiddenNotificationTitle");
      expect(body).not.toBe("settings.general.startHiddenNotificationBody");
      if (language !== "en") {
        expect(title).not.toBe(en["settings.general.startHiddenNotificationTitle"]);
        expect(body).not.toBe(en["settings.general.startHiddenNotificationBody"]);
      }
    } finally {
      await setUiLanguage("en");
    }
  });
});
