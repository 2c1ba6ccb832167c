// SQL that fills a client database with `count` translation cards, each with
// its text source, shared-body result, settled run and latency, one second apart;
// numbered from `first`, so a second call adds newer cards to the first's.
export function historySeedSql(count: number, startSeconds: number, first = 1): string {
  const capability = "'capability-ref:v1:service:extension:official/velquist.ai-translator#default:translate'";
  // A page cache that holds the whole transaction, so it is not spilled to the log as it goes.
  return `
PRAGMA cache_size = -262144;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT ${first} UNION ALL SELECT i + 1 FROM n WHERE i < ${first + count - 1})
INSERT INTO text_sources (id, text, normalized_text, first_seen_at) SELECT 'bench-s' || i, 'Sample sentence number ' || i, 'Sample sentence number ' || i, ${startSeconds} + i FROM n;
WITH RECURSIVE n(i) AS (SELECT ${first} UNION ALL SELECT i + 1 FROM n WHERE i < ${first + count - 1})
INSERT INTO translation_history_queries (id, correlation_id, source_id, source_lang, target_lang, operation, created_at) SELECT 'bench-q' || i, 'bench-c' || i, 'bench-s' || i, NULL, CASE i % 3 WHEN 0 THEN 'de' ELSE 'fr' END, 'translate', ${startSeconds} + i FROM n;
WITH RECURSIVE n(i) AS (SELECT ${first} UNION ALL SELECT i + 1 FROM n WHERE i < ${first + count - 1})
INSERT INTO translation_result_contents (hash, result_items_json, result_text) SELECT 'bench-h' || i, json_array(json_object('type', 'text', 'text', 'Phrase numéro ' || i)), 'Phrase numéro ' || i FROM n;
WITH RECURSIVE n(i) AS (SELECT ${first} UNION ALL SELECT i + 1 FROM n WHERE i < ${first + count - 1})
INSERT INTO processing_results (id, source_id, source_lang, target_lang, operation, provider_ref_key, provider_source, provider_label, capability_instance_ref_key, capability_owner_type, capability_owner_id, capability_instance_id, capability_kind, capability_display_name, capability_qualified_display_name, capability_display_state, config_hash, result_status, outcome, history_query_id, content_hash, created_at, last_accessed_at)
SELECT 'bench-r' || i, 'bench-s' || i, NULL, CASE i % 3 WHEN 0 THEN 'de' ELSE 'fr' END, 'translate', ${capability}, 'service-capability', 'LLM translator', ${capability}, 'service', 'extension:official/velquist.ai-translator#default', 'translate', 'translation', 'Translate', 'LLM translator · Translate', 'ready', 'bench', 'done', 'success', 'bench-q' || i, 'bench-h' || i, ${startSeconds} + i, ${startSeconds} + i FROM n;
WITH RECURSIVE n(i) AS (SELECT ${first} UNION ALL SELECT i + 1 FROM n WHERE i < ${first + count - 1})
INSERT INTO runtime_runs (id, correlation_id, source_id, processing_result_id, operation, execution_path, state, outcome, started_at_ms, ended_at_ms, provider_ref_key, provider_source, capability_instance_ref_key)
SELECT 'bench-u' || i, 'bench-c' || i, 'bench-s' || i, 'bench-r' || i, 'translate', 'runtime', 'settled', 'success', (${startSeconds} + i) * 1000 - 300, (${startSeconds} + i) * 1000, ${capability}, 'service-capability', ${capability} FROM n;
WITH RECURSIVE n(i) AS (SELECT ${first} UNION ALL SELECT i + 1 FROM n WHERE i < ${first + count - 1})
INSERT INTO runtime_metric_facts (id, run_id, key, type, value, unit, source, visibility, recorded_at_ms) SELECT 'bench-m' || i, 'bench-u' || i, 'latency.total', 'latency', 300, 'ms', 'host', 'summary', (${startSeconds} + i) * 1000 FROM n;
COMMIT;
`;
}
