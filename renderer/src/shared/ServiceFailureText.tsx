// A service's failure as a person reads it: the cause and the next step from
// the failure catalogue, in the language they read now.
import { useT } from "../core/i18n/textCatalogue";
import { reasonOfFailure, serviceFailureWords } from "../core/serviceFailures";
import type { FailureRecord } from "../core/serviceFailures";

export function ServiceFailureText(props: { failure: FailureRecord | null | undefined }) {
  const t = useT();
  const { cause, next } = serviceFailureWords(reasonOfFailure(props.failure ?? { message: "" }, true), t);
  return (
    <>
      <span className="block" data-field="failure-cause-text">
        {cause}
      </span>
      <span className="block text-ink" data-field="failure-next">
        {next}
      </span>
    </>
  );
}
