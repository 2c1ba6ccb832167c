// The SQL access host services use: statements with bound positional
// parameters. Extension input only ever travels as a parameter.

export type SqlValue = string | number | null;

export interface SqlExecuteResult {
  rowsAffected: number;
  lastInsertId: number | null;
}

export interface SqlStatements {
  select(sql: string, params: readonly unknown[]): Promise<Record<string, unknown>[]>;
  execute(sql: string, params: readonly unknown[]): Promise<SqlExecuteResult>;
}

// One connection of the renderer's SQLite access, opened by its connection string.
export interface SqlConnection extends SqlStatements {
  close(): Promise<void>;
}

export type SqlConnector = (connectionString: string) => Promise<SqlConnection>;
