// The history cards as stored rows: the card list, its counts per language
// pair, the capabilities with results, each card's services and the number of
// cards of each service, which the database keeps equal to
// the card views in every write's transaction. Reading them costs what a page
// costs, not what the whole history costs.

export const cardListTable = "translation_history_card_list";
export const cardLanguagesTable = "translation_history_card_languages";
export const historyCapabilitiesTable = "translation_history_capabilities";
export const cardCapabilitiesTable = "translation_history_card_capabilities";
export const capabilityCardCountsTable = "translation_history_capability_card_counts";

// A legacy group's current results: per capability, its latest row (ties:
// the larger id), as the current-results view picks them.
const legacyCurrentSql = (row: string, card: string) =>
  `${row}.history_query_id IS NULL AND ${row}.source_id = ${card}.source_id AND ${row}.target_lang = ${card}.target_lang AND ${row}.operation = ${card}.operation AND NOT EXISTS (SELECT 1 FROM processing_results n WHERE n.history_query_id IS NULL AND n.source_id = ${row}.source_id AND n.target_lang = ${row}.target_lang AND n.operation = ${row}.operation AND COALESCE(n.capability_instance_ref_key, n.provider_ref_key) IS COALESCE(${row}.capability_instance_ref_key, ${row}.provider_ref_key) AND (n.last_accessed_at > ${row}.last_accessed_at OR (n.last_accessed_at = ${row}.last_accessed_at AND n.id > ${row}.id)))`;

// True when a current result `r` (with its body `c`) of card `k` meets the
// condition; reads only that card's rows.
export function cardHasCurrentResult(
  condition: string,
  values: readonly unknown[],
): { sql: string; values: unknown[] } {
  const from = "FROM processing_results r LEFT JOIN translation_result_contents c ON c.hash = r.content_hash";
  return {
    sql: `((k.is_legacy = 0 AND EXISTS (SELECT 1 ${from} WHERE r.history_query_id = k.card_id AND ${condition})) OR (k.is_legacy = 1 AND EXISTS (SELECT 1 ${from} WHERE ${legacyCurrentSql("r", "k")} AND ${condition})))`,
    values: [...values, ...values],
  };
}

// The current results of the cards in `cards` (columns card_pos, card_id,
// is_legacy, source_id, target_lang, operation) as (card_pos, result_id).
export function currentResultsOfCardsSql(cards: string): string {
  return `SELECT p.card_pos AS card_pos, r.id AS result_id FROM ${cards} p JOIN processing_results r ON r.history_query_id = p.card_id WHERE p.is_legacy = 0
UNION ALL
SELECT p.card_pos, r.id FROM ${cards} p JOIN processing_results r ON ${legacyCurrentSql("r", "p")} WHERE p.is_legacy = 1`;
}
