import { WindowStatus } from "../../shared/WindowStatus";

export interface CapsuleBootstrapFailure {
  readonly diagnosticId: string;
  readonly cause: string;
}

// Fetched ahead of the first trigger; nothing heavy yet.
export function preloadCapsulePageContent(): Promise<void> {
  return Promise.resolve();
}

export default function CapsulePage(props: { bootstrapFailure?: CapsuleBootstrapFailure }) {
  return (
    <div className="vq-page" data-page="capsule">
      <h1>Capsule</h1>
      {props.bootstrapFailure ? (
        <p className="vq-lead" data-capsule-bootstrap-failure={props.bootstrapFailure.diagnosticId}>
          The capsule could not open its settings ({props.bootstrapFailure.diagnosticId}).
        </p>
      ) : (
        <p className="vq-lead">Actions for the text you select appear here.</p>
      )}
      <div className="vq-grid">
        <WindowStatus />
      </div>
    </div>
  );
}
