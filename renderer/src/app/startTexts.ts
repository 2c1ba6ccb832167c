import { t } from "../core/i18n/textCatalogue";

// The start-up notice, read in the interface language when it is shown.
export const startHiddenNotification = {
  get notificationTitle() {
    return t("settings.general.startHiddenNotificationTitle");
  },
  get notificationBody() {
    return t("settings.general.startHiddenNotificationBody");
  },
};
