export const crashReportRelease = (version: string) => `velquist@${version}`;
