#include "src/client_sqlite/shipped_migration.h"

namespace velquist_lib::client_sqlite {

// The translation history's cards, their counts per language pair and the
// capabilities with results as rows, so that the history's first page costs
// what a page costs; filled from the views for a database that already has
// history. The triggers that keep them are installed at every open (see
// history_card_triggers.h): a migration text may not hold trigger bodies.
const std::string_view migration_0006_sql = R"sql(CREATE TABLE translation_history_card_list (
  card_id TEXT UNIQUE,
  source_id TEXT NOT NULL,
  source_lang TEXT,
  target_lang TEXT,
  operation TEXT NOT NULL,
  card_time INTEGER NOT NULL,
  is_legacy INTEGER NOT NULL CHECK (is_legacy IN (0, 1))
);
CREATE INDEX idx_translation_history_card_list_time ON translation_history_card_list (card_time DESC, card_id ASC);
CREATE INDEX idx_translation_history_card_list_source_lang_time ON translation_history_card_list (source_lang, card_time DESC, card_id ASC);
CREATE INDEX idx_translation_history_card_list_target_lang_time ON translation_history_card_list (target_lang, card_time DESC, card_id ASC);
CREATE INDEX idx_translation_history_card_list_group ON translation_history_card_list (source_id, target_lang, operation);

-- Cards per language pair: the total, the language filters' counts and the
-- language lists without reading the cards.
CREATE TABLE translation_history_card_languages (
  source_lang TEXT,
  target_lang TEXT,
  card_count INTEGER NOT NULL CHECK (card_count >= 0)
);
CREATE INDEX idx_translation_history_card_languages_pair ON translation_history_card_languages (source_lang, target_lang);
CREATE INDEX idx_translation_history_card_languages_target ON translation_history_card_languages (target_lang);

-- Each capability instance with results and the names of its latest result.
CREATE TABLE translation_history_capabilities (
  capability_instance_ref_key TEXT PRIMARY KEY,
  capability_qualified_display_name TEXT,
  capability_display_name TEXT,
  provider_label TEXT,
  last_accessed_at INTEGER NOT NULL
);
CREATE INDEX idx_processing_results_capability_access ON processing_results (capability_instance_ref_key, last_accessed_at DESC) WHERE capability_instance_ref_key IS NOT NULL;

-- An upgraded database starts with the cards the views give.
INSERT INTO translation_history_card_list (card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy)
SELECT card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy FROM translation_history_cards;
INSERT INTO translation_history_card_languages (source_lang, target_lang, card_count)
SELECT source_lang, target_lang, COUNT(*) FROM translation_history_card_list GROUP BY source_lang, target_lang;
INSERT INTO translation_history_capabilities (capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label, last_accessed_at)
SELECT r.capability_instance_ref_key, r.capability_qualified_display_name, r.capability_display_name, r.provider_label, r.last_accessed_at
FROM processing_results r
WHERE r.capability_instance_ref_key IS NOT NULL
  AND r.rowid = (SELECT n.rowid FROM processing_results n WHERE n.capability_instance_ref_key = r.capability_instance_ref_key ORDER BY n.last_accessed_at DESC, n.rowid ASC LIMIT 1);)sql";

}  // namespace velquist_lib::client_sqlite
