// What the region-translation toolbar offers and what a failure tells the
// person: the session's four choices (the system's text recognition, its
// recognition language, the translation service, the target language), how
// a chosen value is checked against them, and the notice of a failed frame.
import { reasonOfFailure, serviceFailureWords, type FailureRecord } from "../../core/serviceFailures";
import { textGap } from "../../core/i18n/displayFormats";
import type { TextKey } from "../../core/i18n/en";
import { documentationLinks } from "../../shared/documentationLinks";
import { translateLanguages } from "../../translation/languageCodes";

export type ChoiceName = "ocrService" | "ocrLanguage" | "translationProvider" | "targetLanguage";

export interface Choice {
  value: string;
  label: string;
  enabled: boolean;
  hint?: string;
  // A page of documentation about the option, opened in the browser.
  link?: { label: string; url: string };
}

export interface ToolbarOptions {
  ocrServices: Choice[];
  ocrLanguages: Choice[];
  translationProviders: Choice[];
  targetLanguages: Choice[];
}

// The session's current choices.
export interface SessionChoices {
  ocrService: string;
  // "auto" reads with the languages of the user's profile.
  ocrLanguage: string;
  // A translation capability instance's refKey; "" when none is set up.
  translationProvider: string;
  targetLanguage: string;
}

export type FailureKind = "capture" | "recognize" | "no-translator" | "translate";

export interface ToolbarFailure {
  control: ChoiceName;
  message: string;
  detailsText: string;
  action: "settings" | "retry" | "reselect";
}

type Translate = (key: TextKey, params?: Record<string, string | number>) => string;

export const nativeOcrService = "native";
export const automaticOcrLanguage = "auto";

export interface ChoiceSources {
  translators: { refKey: string; name: string }[];
  // The system engine's installed recognition languages.
  ocrLanguages: { code: string; label: string }[];
  t: Translate;
}

export function toolbarOptions(sources: ChoiceSources): ToolbarOptions {
  const { t } = sources;
  return {
    ocrServices: [
      {
        value: nativeOcrService,
        label: t("regionTranslation.choice.nativeOcr"),
        enabled: true,
        hint: t("regionTranslation.choice.nativeOcrHint"),
        link: {
          label: t("regionTranslation.choice.nativeOcrLanguageSupport"),
          url: documentationLinks["windows-ocr-language-support"],
        },
      },
    ],
    ocrLanguages: [
      { value: automaticOcrLanguage, label: t("regionTranslation.choice.ocrLanguageAuto"), enabled: true },
      ...sources.ocrLanguages.map((language) => ({ value: language.code, label: language.label, enabled: true })),
    ],
    translationProviders: sources.translators.map((service) => ({
      value: service.refKey,
      label: service.name,
      enabled: true,
    })),
    targetLanguages: translateLanguages.map((code) => ({
      value: code,
      label: t(`lang.${code}` as TextKey),
      enabled: true,
    })),
  };
}

const intentChoice: Readonly<Record<string, ChoiceName>> = {
  selectOcrService: "ocrService",
  selectOcrLanguage: "ocrLanguage",
  selectTranslationProvider: "translationProvider",
  selectTargetLanguage: "targetLanguage",
};

const optionsOf: Readonly<Record<ChoiceName, keyof ToolbarOptions>> = {
  ocrService: "ocrServices",
  ocrLanguage: "ocrLanguages",
  translationProvider: "translationProviders",
  targetLanguage: "targetLanguages",
};

// The choices after a selection intent: null when the intent is no
// selection, its value is not an enabled option, or nothing changes.
export function chooseFromIntent(
  choices: SessionChoices,
  options: ToolbarOptions,
  intent: unknown,
  value: unknown,
): SessionChoices | null {
  const name = typeof intent === "string" ? intentChoice[intent] : undefined;
  if (!name || typeof value !== "string") return null;
  const offered = options[optionsOf[name]].find((option) => option.value === value);
  if (!offered?.enabled || choices[name] === value) return null;
  return { ...choices, [name]: value };
}

const failureParts: Readonly<
  Record<FailureKind, { control: ChoiceName; message: TextKey; action: ToolbarFailure["action"]; next: TextKey }>
> = {
  capture: {
    control: "ocrService",
    message: "regionTranslation.failure.capture",
    action: "reselect",
    next: "regionTranslation.failure.captureAction",
  },
  recognize: {
    control: "ocrLanguage",
    message: "regionTranslation.failure.recognize",
    action: "retry",
    next: "regionTranslation.failure.recognizeAction",
  },
  "no-translator": {
    control: "translationProvider",
    message: "regionTranslation.failure.noTranslator",
    action: "settings",
    next: "regionTranslation.failure.noTranslatorAction",
  },
  translate: {
    control: "translationProvider",
    message: "regionTranslation.failure.translate",
    action: "retry",
    next: "regionTranslation.failure.translateAction",
  },
};

// The notice of a failed frame: what failed and what to do next; the cause
// itself only in developer mode.
// A service's own failure says why and what next from the failure catalogue.
export function toolbarFailure(
  kind: FailureKind,
  cause: string,
  developerMode: boolean,
  t: Translate,
  serviceFailure?: FailureRecord | null,
): ToolbarFailure {
  const parts = failureParts[kind];
  const words = serviceFailure ? serviceFailureWords(reasonOfFailure(serviceFailure, navigatorOnline()), t) : null;
  const message = t(parts.message);
  return {
    control: parts.control,
    message: words ? `${message}${textGap(message)}${words.cause}` : message,
    detailsText: developerMode && cause.trim() !== "" ? cause : (words?.next ?? t(parts.next)),
    action: parts.action,
  };
}

const navigatorOnline = () => (typeof navigator === "undefined" ? true : navigator.onLine);
