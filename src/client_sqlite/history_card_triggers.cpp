#include "src/client_sqlite/history_card_triggers.h"

#include <fmt/format.h>

#include <string_view>

namespace velquist_lib::client_sqlite {
namespace {

// A legacy card is its group's rows summed up again; a query card exists
// while its query has a result. Conflict clauses are avoided: the clause of
// the statement that fires a trigger would replace them.
constexpr std::string_view history_card_triggers_sql =
    R"sql(CREATE TRIGGER IF NOT EXISTS trg_translation_history_card_list_insert AFTER INSERT ON translation_history_card_list BEGIN
  INSERT INTO translation_history_card_languages (source_lang, target_lang, card_count)
  SELECT NEW.source_lang, NEW.target_lang, 0
  WHERE NOT EXISTS (SELECT 1 FROM translation_history_card_languages WHERE source_lang IS NEW.source_lang AND target_lang IS NEW.target_lang);
  UPDATE translation_history_card_languages SET card_count = card_count + 1 WHERE source_lang IS NEW.source_lang AND target_lang IS NEW.target_lang;
END;

CREATE TRIGGER IF NOT EXISTS trg_translation_history_card_list_delete AFTER DELETE ON translation_history_card_list BEGIN
  UPDATE translation_history_card_languages SET card_count = card_count - 1 WHERE source_lang IS OLD.source_lang AND target_lang IS OLD.target_lang;
  DELETE FROM translation_history_card_languages WHERE source_lang IS OLD.source_lang AND target_lang IS OLD.target_lang AND card_count = 0;
END;

CREATE TRIGGER IF NOT EXISTS trg_translation_history_card_list_update AFTER UPDATE OF source_lang, target_lang ON translation_history_card_list BEGIN
  UPDATE translation_history_card_languages SET card_count = card_count - 1 WHERE source_lang IS OLD.source_lang AND target_lang IS OLD.target_lang;
  DELETE FROM translation_history_card_languages WHERE source_lang IS OLD.source_lang AND target_lang IS OLD.target_lang AND card_count = 0;
  INSERT INTO translation_history_card_languages (source_lang, target_lang, card_count)
  SELECT NEW.source_lang, NEW.target_lang, 0
  WHERE NOT EXISTS (SELECT 1 FROM translation_history_card_languages WHERE source_lang IS NEW.source_lang AND target_lang IS NEW.target_lang);
  UPDATE translation_history_card_languages SET card_count = card_count + 1 WHERE source_lang IS NEW.source_lang AND target_lang IS NEW.target_lang;
END;

CREATE TRIGGER IF NOT EXISTS trg_processing_results_history_insert AFTER INSERT ON processing_results BEGIN
  DELETE FROM translation_history_card_list
  WHERE NEW.history_query_id IS NULL AND is_legacy = 1 AND source_id = NEW.source_id AND target_lang IS NEW.target_lang AND operation = NEW.operation;
  INSERT INTO translation_history_card_list (card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy)
  SELECT 'legacy:' || source_id || ':' || target_lang || ':' || operation, source_id, MAX(source_lang), target_lang, operation, MAX(last_accessed_at), 1
  FROM processing_results
  WHERE NEW.history_query_id IS NULL AND history_query_id IS NULL AND source_id = NEW.source_id AND target_lang IS NEW.target_lang AND operation = NEW.operation
  GROUP BY source_id, target_lang, operation;
  INSERT INTO translation_history_card_list (card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy)
  SELECT q.id, q.source_id, q.source_lang, q.target_lang, q.operation, q.created_at, 0
  FROM translation_history_queries q
  WHERE q.id = NEW.history_query_id AND NOT EXISTS (SELECT 1 FROM translation_history_card_list WHERE card_id = q.id);
  DELETE FROM translation_history_capabilities WHERE capability_instance_ref_key = NEW.capability_instance_ref_key;
  INSERT INTO translation_history_capabilities (capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label, last_accessed_at)
  SELECT capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label, last_accessed_at
  FROM processing_results WHERE capability_instance_ref_key = NEW.capability_instance_ref_key
  ORDER BY last_accessed_at DESC, rowid ASC LIMIT 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_processing_results_history_delete AFTER DELETE ON processing_results BEGIN
  DELETE FROM translation_history_card_list
  WHERE OLD.history_query_id IS NULL AND is_legacy = 1 AND source_id = OLD.source_id AND target_lang IS OLD.target_lang AND operation = OLD.operation;
  INSERT INTO translation_history_card_list (card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy)
  SELECT 'legacy:' || source_id || ':' || target_lang || ':' || operation, source_id, MAX(source_lang), target_lang, operation, MAX(last_accessed_at), 1
  FROM processing_results
  WHERE OLD.history_query_id IS NULL AND history_query_id IS NULL AND source_id = OLD.source_id AND target_lang IS OLD.target_lang AND operation = OLD.operation
  GROUP BY source_id, target_lang, operation;
  DELETE FROM translation_history_card_list
  WHERE card_id = OLD.history_query_id AND is_legacy = 0 AND NOT EXISTS (SELECT 1 FROM processing_results WHERE history_query_id = OLD.history_query_id);
  DELETE FROM translation_history_capabilities WHERE capability_instance_ref_key = OLD.capability_instance_ref_key;
  INSERT INTO translation_history_capabilities (capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label, last_accessed_at)
  SELECT capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label, last_accessed_at
  FROM processing_results WHERE capability_instance_ref_key = OLD.capability_instance_ref_key
  ORDER BY last_accessed_at DESC, rowid ASC LIMIT 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_processing_results_history_update AFTER UPDATE OF source_id, source_lang, target_lang, operation, last_accessed_at, history_query_id, capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label ON processing_results BEGIN
  DELETE FROM translation_history_card_list
  WHERE is_legacy = 1 AND ((OLD.history_query_id IS NULL AND source_id = OLD.source_id AND target_lang IS OLD.target_lang AND operation = OLD.operation)
    OR (NEW.history_query_id IS NULL AND source_id = NEW.source_id AND target_lang IS NEW.target_lang AND operation = NEW.operation));
  INSERT INTO translation_history_card_list (card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy)
  SELECT 'legacy:' || source_id || ':' || target_lang || ':' || operation, source_id, MAX(source_lang), target_lang, operation, MAX(last_accessed_at), 1
  FROM processing_results
  WHERE history_query_id IS NULL AND ((OLD.history_query_id IS NULL AND source_id = OLD.source_id AND target_lang IS OLD.target_lang AND operation = OLD.operation)
    OR (NEW.history_query_id IS NULL AND source_id = NEW.source_id AND target_lang IS NEW.target_lang AND operation = NEW.operation))
  GROUP BY source_id, target_lang, operation;
  DELETE FROM translation_history_card_list
  WHERE card_id = OLD.history_query_id AND is_legacy = 0 AND NOT EXISTS (SELECT 1 FROM processing_results WHERE history_query_id = OLD.history_query_id);
  INSERT INTO translation_history_card_list (card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy)
  SELECT q.id, q.source_id, q.source_lang, q.target_lang, q.operation, q.created_at, 0
  FROM translation_history_queries q
  WHERE q.id = NEW.history_query_id AND NOT EXISTS (SELECT 1 FROM translation_history_card_list WHERE card_id = q.id);
  DELETE FROM translation_history_capabilities WHERE capability_instance_ref_key IN (OLD.capability_instance_ref_key, NEW.capability_instance_ref_key);
  INSERT INTO translation_history_capabilities (capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label, last_accessed_at)
  SELECT capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label, last_accessed_at
  FROM processing_results WHERE capability_instance_ref_key = OLD.capability_instance_ref_key
  ORDER BY last_accessed_at DESC, rowid ASC LIMIT 1;
  INSERT INTO translation_history_capabilities (capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label, last_accessed_at)
  SELECT capability_instance_ref_key, capability_qualified_display_name, capability_display_name, provider_label, last_accessed_at
  FROM processing_results WHERE capability_instance_ref_key = NEW.capability_instance_ref_key AND NEW.capability_instance_ref_key IS NOT OLD.capability_instance_ref_key
  ORDER BY last_accessed_at DESC, rowid ASC LIMIT 1;
END;

CREATE TRIGGER IF NOT EXISTS trg_translation_history_queries_card_insert AFTER INSERT ON translation_history_queries BEGIN
  INSERT INTO translation_history_card_list (card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy)
  SELECT NEW.id, NEW.source_id, NEW.source_lang, NEW.target_lang, NEW.operation, NEW.created_at, 0
  WHERE EXISTS (SELECT 1 FROM processing_results WHERE history_query_id = NEW.id)
    AND NOT EXISTS (SELECT 1 FROM translation_history_card_list WHERE card_id = NEW.id);
END;

CREATE TRIGGER IF NOT EXISTS trg_translation_history_queries_card_update AFTER UPDATE ON translation_history_queries BEGIN
  DELETE FROM translation_history_card_list WHERE card_id = OLD.id AND is_legacy = 0;
  INSERT INTO translation_history_card_list (card_id, source_id, source_lang, target_lang, operation, card_time, is_legacy)
  SELECT NEW.id, NEW.source_id, NEW.source_lang, NEW.target_lang, NEW.operation, NEW.created_at, 0
  WHERE EXISTS (SELECT 1 FROM processing_results WHERE history_query_id = NEW.id)
    AND NOT EXISTS (SELECT 1 FROM translation_history_card_list WHERE card_id = NEW.id);
END;

CREATE TRIGGER IF NOT EXISTS trg_translation_history_queries_card_delete AFTER DELETE ON translation_history_queries BEGIN
  DELETE FROM translation_history_card_list WHERE card_id = OLD.id AND is_legacy = 0;
END;)sql";

// The services of the card row `card` (NEW or OLD of the card list): of a
// query card its results' capabilities, of a legacy card those of its group's
// current rows (each capability's latest, as the current-results view picks).
constexpr std::string_view card_capabilities_insert_sql =
    R"sql(INSERT INTO translation_history_card_capabilities (card_id, capability_instance_ref_key)
  SELECT DISTINCT NEW.card_id, r.capability_instance_ref_key FROM processing_results r
  WHERE NEW.card_id IS NOT NULL AND r.capability_instance_ref_key IS NOT NULL
    AND ((NEW.is_legacy = 0 AND r.history_query_id = NEW.card_id)
      OR (NEW.is_legacy = 1 AND r.history_query_id IS NULL AND r.source_id = NEW.source_id AND r.target_lang = NEW.target_lang AND r.operation = NEW.operation
        AND NOT EXISTS (SELECT 1 FROM processing_results n WHERE n.history_query_id IS NULL AND n.source_id = r.source_id AND n.target_lang = r.target_lang AND n.operation = r.operation AND COALESCE(n.capability_instance_ref_key, n.provider_ref_key) IS COALESCE(r.capability_instance_ref_key, r.provider_ref_key) AND (n.last_accessed_at > r.last_accessed_at OR (n.last_accessed_at = r.last_accessed_at AND n.id > r.id)))))
    AND NOT EXISTS (SELECT 1 FROM translation_history_card_capabilities x WHERE x.card_id = NEW.card_id AND x.capability_instance_ref_key = r.capability_instance_ref_key);)sql";

// A card's services follow its card row; a query card's also follow the
// results added to, moved out of or removed from a card that stays; a legacy
// card's row is rebuilt by every change of its group but an identity or
// provider change, which touches it to rebuild its services.
constexpr std::string_view card_capabilities_triggers_sql =
    R"sql(CREATE TRIGGER IF NOT EXISTS trg_translation_history_card_list_capabilities_insert AFTER INSERT ON translation_history_card_list BEGIN
  {insert}
END;

CREATE TRIGGER IF NOT EXISTS trg_translation_history_card_list_capabilities_update AFTER UPDATE ON translation_history_card_list BEGIN
  DELETE FROM translation_history_card_capabilities WHERE card_id = OLD.card_id;
  {insert}
END;

CREATE TRIGGER IF NOT EXISTS trg_translation_history_card_list_capabilities_delete AFTER DELETE ON translation_history_card_list BEGIN
  DELETE FROM translation_history_card_capabilities WHERE card_id = OLD.card_id;
END;

CREATE TRIGGER IF NOT EXISTS trg_processing_results_card_capabilities_insert AFTER INSERT ON processing_results
WHEN NEW.history_query_id IS NOT NULL AND NEW.capability_instance_ref_key IS NOT NULL BEGIN
  INSERT INTO translation_history_card_capabilities (card_id, capability_instance_ref_key)
  SELECT k.card_id, NEW.capability_instance_ref_key FROM translation_history_card_list k
  WHERE k.card_id = NEW.history_query_id AND k.is_legacy = 0
    AND NOT EXISTS (SELECT 1 FROM translation_history_card_capabilities x WHERE x.card_id = k.card_id AND x.capability_instance_ref_key = NEW.capability_instance_ref_key);
END;

CREATE TRIGGER IF NOT EXISTS trg_processing_results_card_capabilities_delete AFTER DELETE ON processing_results
WHEN OLD.history_query_id IS NOT NULL AND OLD.capability_instance_ref_key IS NOT NULL BEGIN
  DELETE FROM translation_history_card_capabilities
  WHERE card_id = OLD.history_query_id AND capability_instance_ref_key = OLD.capability_instance_ref_key
    AND NOT EXISTS (SELECT 1 FROM processing_results r WHERE r.history_query_id = OLD.history_query_id AND r.capability_instance_ref_key = OLD.capability_instance_ref_key);
END;

CREATE TRIGGER IF NOT EXISTS trg_processing_results_card_capabilities_update AFTER UPDATE OF history_query_id, capability_instance_ref_key ON processing_results BEGIN
  DELETE FROM translation_history_card_capabilities
  WHERE card_id = OLD.history_query_id AND capability_instance_ref_key = OLD.capability_instance_ref_key
    AND NOT EXISTS (SELECT 1 FROM processing_results r WHERE r.history_query_id = OLD.history_query_id AND r.capability_instance_ref_key = OLD.capability_instance_ref_key);
  INSERT INTO translation_history_card_capabilities (card_id, capability_instance_ref_key)
  SELECT k.card_id, NEW.capability_instance_ref_key FROM translation_history_card_list k
  WHERE k.card_id = NEW.history_query_id AND k.is_legacy = 0 AND NEW.capability_instance_ref_key IS NOT NULL
    AND EXISTS (SELECT 1 FROM processing_results r WHERE r.history_query_id = NEW.history_query_id AND r.capability_instance_ref_key = NEW.capability_instance_ref_key)
    AND NOT EXISTS (SELECT 1 FROM translation_history_card_capabilities x WHERE x.card_id = k.card_id AND x.capability_instance_ref_key = NEW.capability_instance_ref_key);
END;

CREATE TRIGGER IF NOT EXISTS trg_processing_results_card_capabilities_identity AFTER UPDATE OF id, provider_ref_key ON processing_results
WHEN OLD.history_query_id IS NULL OR NEW.history_query_id IS NULL BEGIN
  UPDATE translation_history_card_list SET card_time = card_time
  WHERE is_legacy = 1 AND card_id IN ('legacy:' || OLD.source_id || ':' || OLD.target_lang || ':' || OLD.operation, 'legacy:' || NEW.source_id || ':' || NEW.target_lang || ':' || NEW.operation);
END;

CREATE TRIGGER IF NOT EXISTS trg_translation_history_card_capabilities_insert AFTER INSERT ON translation_history_card_capabilities BEGIN
  INSERT INTO translation_history_capability_card_counts (capability_instance_ref_key, card_count)
  SELECT NEW.capability_instance_ref_key, 0
  WHERE NOT EXISTS (SELECT 1 FROM translation_history_capability_card_counts WHERE capability_instance_ref_key = NEW.capability_instance_ref_key);
  UPDATE translation_history_capability_card_counts SET card_count = card_count + 1 WHERE capability_instance_ref_key = NEW.capability_instance_ref_key;
END;

CREATE TRIGGER IF NOT EXISTS trg_translation_history_card_capabilities_delete AFTER DELETE ON translation_history_card_capabilities BEGIN
  UPDATE translation_history_capability_card_counts SET card_count = card_count - 1 WHERE capability_instance_ref_key = OLD.capability_instance_ref_key;
  DELETE FROM translation_history_capability_card_counts WHERE capability_instance_ref_key = OLD.capability_instance_ref_key AND card_count = 0;
END;)sql";

core::Result<bool> has_table(SqlConnection& connection, std::string_view name) {
  auto present = connection.fetch_all(
      fmt::format("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = '{}'", name));
  if (!present) return core::fail(present.error().text());
  return !present->rows.empty() && !present->rows.front().empty() &&
         present->rows.front().front().integer != 0;
}

}  // namespace

core::Status install_history_card_triggers(SqlPool& pool) {
  auto connection = pool.acquire_trusted();
  if (!connection)
    return core::fail(fmt::format("history card triggers: {}", connection.error().text()));
  auto cards = has_table(**connection, "translation_history_card_list");
  if (!cards) return core::fail(fmt::format("history card triggers: {}", cards.error()));
  if (!*cards) return {};
  auto created = (*connection)->execute(history_card_triggers_sql);
  if (!created) return core::fail(fmt::format("history card triggers: {}", created.error().text()));
  auto services = has_table(**connection, "translation_history_card_capabilities");
  if (!services) return core::fail(fmt::format("history card triggers: {}", services.error()));
  if (!*services) return {};
  std::string service_triggers(card_capabilities_triggers_sql);
  for (auto at = service_triggers.find("{insert}"); at != std::string::npos;
       at = service_triggers.find("{insert}"))
    service_triggers.replace(at, 8, card_capabilities_insert_sql);
  created = (*connection)->execute(service_triggers);
  if (!created) return core::fail(fmt::format("history card triggers: {}", created.error().text()));
  return {};
}

}  // namespace velquist_lib::client_sqlite
