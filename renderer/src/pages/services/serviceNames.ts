import { t } from "../../core/i18n/textCatalogue";
import { builtinExtensionId } from "../../extensions/model/ids";
import { extensionMessages } from "./extensionMessages";
import { localText } from "./manifestFields";

const llmTranslatorId = builtinExtensionId("ai-translator");

// A built-in's own instance is named in the interface language; an instance
// the user named keeps its name.
export function serviceDisplayName(
  extensionId: string,
  instanceId: string,
  storedName: string,
  manifestName?: unknown,
): string {
  if (instanceId !== `${extensionId}#default`) return storedName;
  if (extensionId === llmTranslatorId) return t("services.llm.title");
  const name = localText(manifestName, extensionMessages(extensionId));
  return name || storedName;
}
