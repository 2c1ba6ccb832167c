// English texts of the start-up steps, until the text catalogue carries them.
export const startHiddenNotification = {
  notificationTitle: "Vel Quist is running",
  notificationBody: "Vel Quist keeps running in the notification area.",
} as const;
