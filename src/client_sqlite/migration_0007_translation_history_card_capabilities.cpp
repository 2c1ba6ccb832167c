#include "src/client_sqlite/shipped_migration.h"

namespace velquist_lib::client_sqlite {

// The services of each stored card (a card has a service when one of its
// current results is of that capability instance) and the number of cards of
// each, so that the History page's service filter checks a card with one index
// look-up and takes its total from a stored count instead of reading every
// card's results. Filled from the stored cards for a database that already has
// history; the triggers that keep them are installed at every open with the
// card list's (see history_card_triggers.h). A legacy card without target
// language has no card id and, as in the card views, no service a filter finds.
const std::string_view migration_0007_sql =
    R"sql(CREATE TABLE translation_history_card_capabilities (
  card_id TEXT NOT NULL,
  capability_instance_ref_key TEXT NOT NULL
);
CREATE UNIQUE INDEX idx_translation_history_card_capabilities_card ON translation_history_card_capabilities (card_id, capability_instance_ref_key);

CREATE TABLE translation_history_capability_card_counts (
  capability_instance_ref_key TEXT PRIMARY KEY,
  card_count INTEGER NOT NULL CHECK (card_count >= 0)
);

INSERT INTO translation_history_card_capabilities (card_id, capability_instance_ref_key)
SELECT DISTINCT k.card_id, r.capability_instance_ref_key
FROM translation_history_card_list k
JOIN translation_history_current_results cr ON cr.card_id = k.card_id
JOIN processing_results r ON r.id = cr.result_id
WHERE k.card_id IS NOT NULL AND r.capability_instance_ref_key IS NOT NULL;
INSERT INTO translation_history_capability_card_counts (capability_instance_ref_key, card_count)
SELECT capability_instance_ref_key, COUNT(*) FROM translation_history_card_capabilities GROUP BY capability_instance_ref_key;)sql";

}  // namespace velquist_lib::client_sqlite
