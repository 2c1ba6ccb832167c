// Pages of the system's own documentation that the program points people to,
// by the id the program's texts name them with.
export const documentationLinks = {
  // Which OCR languages Windows has, and that more are added in its settings.
  "windows-ocr-language-support":
    "https://learn.microsoft.com/uwp/api/windows.media.ocr.ocrengine.availablerecognizerlanguages",
} as const;

export type DocumentationLinkId = keyof typeof documentationLinks;
