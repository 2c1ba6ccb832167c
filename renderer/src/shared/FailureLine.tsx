// A failure as the person reads it: what did not happen and why, in their
// language, by the failure's kind; the error's own text only in developer mode.
import { failureWords, type ShownFailure } from "../core/failureKinds";
import type { TextKey } from "../core/i18n/en";
import { useT } from "../core/i18n/textCatalogue";
import { useDeveloperMode } from "../core/settingsSchema";

export function FailureLine(props: {
  // A text with a {cause} where the reason goes.
  summary: TextKey;
  failure: ShownFailure;
  field: string;
}) {
  const t = useT();
  const { reason, cause } = failureWords(props.failure, t, useDeveloperMode());
  return (
    <p
      className="m-0 text-[13px] text-bad"
      role="alert"
      data-field={props.field}
      data-failure-kind={props.failure.kind}
    >
      {t(props.summary, { cause: reason })}
      {cause !== null && (
        <span className="mt-0.5 block font-mono text-xs break-all text-muted" data-field="failure-cause">
          {cause}
        </span>
      )}
    </p>
  );
}
