import { t } from "../core/i18n/textCatalogue";

// The start-up notice, read in the interface language when it is shown.
export const startHiddenNotification = {
  get notificationTitle() {
    return t("start.hiddenTitle");
  },
  get notificationBody() {
    return t("start.hiddenBody");
  },
};
