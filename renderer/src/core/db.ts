import { invoke } from "./bridge";

export interface ExecuteResult {
  readonly rowsAffected: number;
  readonly lastInsertId: number | null;
}

// The client database: opened once by the native side, which answers its URL,
// the key every statement names.
export class ClientDatabase {
  constructor(readonly url: string) {}

  select<Row = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<Row[]> {
    return invoke<Row[]>("clientSqliteSelect", { db: this.url, query, values });
  }

  execute(query: string, values: unknown[] = []): Promise<ExecuteResult> {
    return invoke<ExecuteResult>("clientSqliteExecute", { db: this.url, query, values });
  }
}

let database: ClientDatabase | undefined;

// The native failure record is rethrown as it came, so boot can read it.
export async function initDb(): Promise<ClientDatabase> {
  if (database) return database;
  const url = await invoke<unknown>("clientSqliteLoadClientDb");
  if (typeof url !== "string") throw new Error("the client database answered no URL");
  database = new ClientDatabase(url);
  return database;
}

export const isDbInitialized = () => database !== undefined;

export function getDb(): ClientDatabase {
  if (!database) throw new Error("the client database is not open");
  return database;
}
