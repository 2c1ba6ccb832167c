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
    <div className="box-border h-full overflow-auto bg-page px-7 py-6" data-page="capsule">
      <h1 className="m-0 mb-1 text-xl font-semibold">Capsule</h1>
      {props.bootstrapFailure ? (
        <p className="m-0 mb-5 text-muted" data-capsule-bootstrap-failure={props.bootstrapFailure.diagnosticId}>
          The capsule could not open its settings ({props.bootstrapFailure.diagnosticId}).
        </p>
      ) : (
        <p className="m-0 mb-5 text-muted">Actions for the text you select appear here.</p>
      )}
      <div className="grid max-w-[880px] grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-4">
        <WindowStatus />
      </div>
    </div>
  );
}
