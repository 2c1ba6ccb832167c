// What a person typed into a service's settings form and has not saved yet,
// kept while the program runs, so that leaving the page and coming back finds
// it again. Only in memory: a typed key never reaches a file unsaved.
export type ServiceFormValues = {
  service: Record<string, unknown>;
  capabilities: Record<string, Record<string, unknown>>;
};

const drafts = new Map<string, ServiceFormValues>();

export const serviceFormDraft = (instanceId: string): ServiceFormValues | undefined => drafts.get(instanceId);

export function keepServiceFormDraft(instanceId: string, values: ServiceFormValues): void {
  drafts.set(instanceId, values);
}

export function dropServiceFormDraft(instanceId: string): void {
  drafts.delete(instanceId);
}
