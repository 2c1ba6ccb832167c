#include "src/client_sqlite/shipped_migration.h"

namespace velquist_lib::client_sqlite {

// Waiting and rejected workflow runs (runs and steps rebuilt, both copied
// into their constrained replacements before the old child table goes),
// translation history queries with shared, unchangeable result bodies, and
// the two history views.
const std::string_view migration_0005_sql = R"sql(CREATE TABLE workflow_runs_next (
  id TEXT PRIMARY KEY,
  workflow_id TEXT NOT NULL,
  workflow_label TEXT NOT NULL,
  revision_id TEXT NOT NULL REFERENCES workflow_revisions(id) ON DELETE RESTRICT,
  rerun_of_run_id TEXT REFERENCES workflow_runs_next(id) ON DELETE SET NULL,
  trigger TEXT,
  status TEXT NOT NULL CHECK (status IN ('waiting_input', 'waiting_permission', 'running', 'rejected', 'success', 'failure', 'cancelled', 'interrupted')),
  completeness TEXT NOT NULL CHECK (completeness IN ('complete', 'incomplete', 'truncated', 'artifact_unavailable')),
  input_snapshot_json TEXT,
  output_snapshot_json TEXT,
  error_text TEXT,
  structured_byte_size INTEGER NOT NULL DEFAULT 0 CHECK (structured_byte_size BETWEEN 0 AND 16777216),
  started_at_ms INTEGER NOT NULL,
  ended_at_ms INTEGER,
  duration_ms INTEGER,
  CHECK ((status IN ('waiting_input', 'waiting_permission', 'running') AND ended_at_ms IS NULL) OR (status NOT IN ('waiting_input', 'waiting_permission', 'running') AND ended_at_ms IS NOT NULL))
);
INSERT INTO workflow_runs_next (
  id, workflow_id, workflow_label, revision_id, rerun_of_run_id, trigger, status, completeness,
  input_snapshot_json, output_snapshot_json, error_text, structured_byte_size, started_at_ms,
  ended_at_ms, duration_ms
)
SELECT
  id, workflow_id, workflow_label, revision_id, rerun_of_run_id, trigger, status, completeness,
  input_snapshot_json, output_snapshot_json, error_text, structured_byte_size, started_at_ms,
  ended_at_ms, duration_ms
FROM workflow_runs;

CREATE TABLE workflow_run_steps_next (
  id TEXT PRIMARY KEY,
  run_id TEXT NOT NULL REFERENCES workflow_runs_next(id) ON DELETE CASCADE,
  step_path TEXT NOT NULL,
  sequence INTEGER NOT NULL,
  node_id TEXT NOT NULL,
  executable_id TEXT NOT NULL,
  executable_label TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('running', 'success', 'failure', 'cancelled', 'interrupted')),
  input_snapshot_json TEXT,
  output_snapshot_json TEXT,
  effective_params_json TEXT,
  provider_provenance_json TEXT,
  error_text TEXT,
  structured_byte_size INTEGER NOT NULL DEFAULT 0 CHECK (structured_byte_size >= 0),
  started_at_ms INTEGER NOT NULL,
  ended_at_ms INTEGER,
  duration_ms INTEGER,
  UNIQUE (run_id, step_path)
);
INSERT INTO workflow_run_steps_next (
  id, run_id, step_path, sequence, node_id, executable_id, executable_label, status,
  input_snapshot_json, output_snapshot_json, effective_params_json, provider_provenance_json,
  error_text, structured_byte_size, started_at_ms, ended_at_ms, duration_ms
)
SELECT
  id, run_id, step_path, sequence, node_id, executable_id, executable_label, status,
  input_snapshot_json, output_snapshot_json, effective_params_json, provider_provenance_json,
  error_text, structured_byte_size, started_at_ms, ended_at_ms, duration_ms
FROM workflow_run_steps;

DROP TABLE workflow_run_steps;
DROP TABLE workflow_runs;
ALTER TABLE workflow_runs_next RENAME TO workflow_runs;
ALTER TABLE workflow_run_steps_next RENAME TO workflow_run_steps;

ALTER TABLE workflow_runs ADD COLUMN app_version TEXT;
ALTER TABLE workflow_runs ADD COLUMN os TEXT;
ALTER TABLE workflow_runs ADD COLUMN reason_text TEXT;

CREATE INDEX idx_workflow_runs_time ON workflow_runs (started_at_ms DESC);
CREATE INDEX idx_workflow_runs_workflow_time ON workflow_runs (workflow_id, started_at_ms DESC);
CREATE INDEX idx_workflow_runs_status_time ON workflow_runs (status, started_at_ms DESC);
CREATE INDEX idx_workflow_runs_rerun ON workflow_runs (rerun_of_run_id);
CREATE INDEX idx_workflow_run_steps_run_sequence ON workflow_run_steps (run_id, sequence);
CREATE INDEX idx_workflow_run_steps_executable ON workflow_run_steps (executable_id, started_at_ms DESC);

-- Existing results keep NULL; only new reports fill it.
ALTER TABLE processing_results ADD COLUMN translation_completeness TEXT CHECK (translation_completeness IS NULL OR translation_completeness IN ('incomplete', 'possibly-incomplete'));

-- A query's identity is separate from the execution correlation; existing
-- results have no query and stay legacy results.
CREATE TABLE translation_history_queries (
  id TEXT PRIMARY KEY,
  correlation_id TEXT NOT NULL,
  source_id TEXT NOT NULL REFERENCES text_sources(id) ON DELETE CASCADE,
  source_lang TEXT,
  target_lang TEXT NOT NULL,
  operation TEXT NOT NULL CHECK (operation IN ('translate', 'lookup')),
  created_at INTEGER NOT NULL,
  UNIQUE (correlation_id, source_id, target_lang, operation)
);
CREATE INDEX idx_translation_history_queries_time ON translation_history_queries (created_at DESC, id DESC);
CREATE INDEX idx_translation_history_queries_source ON translation_history_queries (source_id, target_lang, operation);

-- Result bodies shared by results and never updated once written, so that
-- refreshing one card cannot change another card's result.
CREATE TABLE translation_result_contents (
  hash TEXT PRIMARY KEY,
  result_items_json TEXT,
  result_text TEXT,
  failure_json TEXT,
  translation_completeness TEXT CHECK (translation_completeness IS NULL OR translation_completeness IN ('incomplete', 'possibly-incomplete'))
);

ALTER TABLE processing_results ADD COLUMN history_query_id TEXT REFERENCES translation_history_queries(id) ON DELETE CASCADE;
ALTER TABLE processing_results ADD COLUMN content_hash TEXT REFERENCES translation_result_contents(hash) ON DELETE RESTRICT;

-- Old rows keep the old cache identity; rows of a query are unique per
-- capability within it.
DROP INDEX IF EXISTS idx_processing_results_cache_unique;
CREATE UNIQUE INDEX idx_processing_results_cache_unique ON processing_results (
  source_id,
  COALESCE(target_lang, ''),
  COALESCE(capability_instance_ref_key, ''),
  operation,
  COALESCE(context_source_id, ''),
  COALESCE(config_hash, ''),
  COALESCE(source_lang, ''),
  COALESCE(source_workflow_run_id, ''),
  COALESCE(source_workflow_step_path, '')
) WHERE history_query_id IS NULL;
CREATE UNIQUE INDEX idx_processing_results_history_query_capability ON processing_results (history_query_id, capability_instance_ref_key) WHERE history_query_id IS NOT NULL;
CREATE INDEX idx_processing_results_content_hash ON processing_results (content_hash) WHERE content_hash IS NOT NULL;
CREATE INDEX idx_processing_results_cache_lookup ON processing_results (source_id, target_lang, capability_instance_ref_key, operation, config_hash, last_accessed_at DESC);

-- Legacy groups show only their latest row per capability; all their rows
-- stay for deleting a whole group.
CREATE VIEW translation_history_current_results (card_id, result_id) AS
SELECT history_query_id, id
FROM processing_results
WHERE history_query_id IS NOT NULL
UNION ALL
SELECT 'legacy:' || source_id || ':' || target_lang || ':' || operation, id
FROM (
  SELECT
    id, source_id, target_lang, operation,
    ROW_NUMBER() OVER (
      PARTITION BY source_id, target_lang, operation, COALESCE(capability_instance_ref_key, provider_ref_key)
      ORDER BY last_accessed_at DESC, id DESC
    ) AS group_rank
  FROM processing_results
  WHERE history_query_id IS NULL
)
WHERE group_rank = 1;

CREATE VIEW translation_history_cards (card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy) AS
SELECT q.id, q.source_id, q.source_lang, q.target_lang, q.operation, q.created_at, 0
FROM translation_history_queries q
WHERE EXISTS (SELECT 1 FROM processing_results r WHERE r.history_query_id = q.id)
UNION ALL
SELECT
  'legacy:' || source_id || ':' || target_lang || ':' || operation,
  source_id, MAX(source_lang), target_lang, operation, MAX(last_accessed_at), 1
FROM processing_results
WHERE history_query_id IS NULL
GROUP BY source_id, target_lang, operation;
)sql";

}  // namespace velquist_lib::client_sqlite
