import { invoke } from "./bridge";

export interface ExecuteResult {
  readonly rowsAffected: number;
  readonly lastInsertId: number | null;
}

export interface SqlStatement {
  readonly query: string;
  readonly values?: unknown[];
}

// What the history statements need of a database: the client database in
// the page, the same native statements over a real file in tests.
export interface SqlDatabase {
  select<Row = Record<string, unknown>>(query: string, values?: unknown[]): Promise<Row[]>;
  execute(query: string, values?: unknown[]): Promise<ExecuteResult>;
  // One transaction; the first failure undoes the whole list.
  executeTransaction(statements: readonly SqlStatement[]): Promise<ExecuteResult[]>;
}

// The client database: opened once by the native side, which answers its URL,
// the key every statement names.
export class ClientDatabase implements SqlDatabase {
  constructor(readonly url: string) {}

  select<Row = Record<string, unknown>>(query: string, values: unknown[] = []): Promise<Row[]> {
    return invoke<Row[]>("clientSqliteSelect", { db: this.url, query, values });
  }

  execute(query: string, values: unknown[] = []): Promise<ExecuteResult> {
    return invoke<ExecuteResult>("clientSqliteExecute", { db: this.url, query, values });
  }

  executeTransaction(statements: readonly SqlStatement[]): Promise<ExecuteResult[]> {
    const list = statements.map((statement) => ({ query: statement.query, values: statement.values ?? [] }));
    return invoke<ExecuteResult[]>("clientSqliteExecuteTransaction", { db: this.url, statements: list });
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
