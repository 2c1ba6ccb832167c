// Admission to a workflow that must not run twice at once (the lookup of the
// word under the pointer): one holder per key; a second ask while it is held
// is told so, plainly, and nothing of it runs.
export type AdmissionAnswer =
  { status: "admitted"; admissionId: string; key: string } | { status: "busy"; key: string; heldSinceMs: number };

interface Held {
  readonly admissionId: string;
  readonly key: string;
  readonly sinceMs: number;
}

export class WorkflowAdmissions {
  // Keyed by admission key; one holder each.
  private readonly held = new Map<string, Held>();

  constructor(
    private readonly newId: () => string,
    private readonly now: () => number,
  ) {}

  begin(key: string): AdmissionAnswer {
    const holder = this.held.get(key);
    if (holder) return { status: "busy", key, heldSinceMs: holder.sinceMs };
    const admission = { admissionId: this.newId(), key, sinceMs: this.now() };
    this.held.set(key, admission);
    return { status: "admitted", admissionId: admission.admissionId, key };
  }

  // True when this id held its key; an unknown or finished id changes nothing.
  finish(admissionId: string): boolean {
    for (const [key, holder] of this.held) {
      if (holder.admissionId !== admissionId) continue;
      this.held.delete(key);
      return true;
    }
    return false;
  }

  holds(admissionId: string, key: string): boolean {
    return this.held.get(key)?.admissionId === admissionId;
  }
}
