#include "installer_lifecycle_helper/analytics_consent.h"

#include <filesystem>

#include "src/platform/environment.h"
#include "src/platform/files.h"

namespace installer_lifecycle_helper {

namespace {

constexpr std::string_view consent_key = "analytics.enabled";

bool is_non_negative_integer(const core::Json& value) {
  return value.is_number_unsigned();
}

bool is_string_array(const core::Json& value) {
  if (!value.is_array()) return false;
  for (const auto& element : value) {
    if (!element.is_string()) return false;
  }
  return true;
}

bool is_commit_record_for(const core::Json& record, const std::string& mutation_id,
                          std::uint64_t revision, const core::Json& mutation_keys) {
  if (!record.is_object()) return false;
  const auto marker = record.find("__velquistStoreMutation");
  if (marker == record.end() || !is_non_negative_integer(*marker) ||
      marker->get<std::uint64_t>() != 1)
    return false;
  const auto id = record.find("mutationId");
  if (id == record.end() || !id->is_string() || id->get<std::string>() != mutation_id) return false;
  const auto recorded = record.find("revision");
  if (recorded == record.end() || !is_non_negative_integer(*recorded) ||
      recorded->get<std::uint64_t>() != revision) {
    return false;
  }
  const auto keys = record.find("keys");
  return keys != record.end() && is_string_array(*keys) && *keys == mutation_keys;
}

}  // namespace

std::string form_urlencode(std::string_view text) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' ||
        c == '-' || c == '.' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(digits[c >> 4]);
      out.push_back(digits[c & 0x0F]);
    }
  }
  return out;
}

StoredBoolean read_enveloped_store_value(const core::Json& store, std::string_view key) {
  constexpr auto untrusted = StoredBoolean::untrusted;
  const core::Json& value = store.at(std::string(key));
  if (!value.is_object()) {
    if (!value.is_boolean()) return untrusted;
    return value.get<bool>() ? StoredBoolean::true_value : StoredBoolean::false_value;
  }
  const auto marker = value.find("__velquistStoreEnvelope");
  if (marker == value.end()) return untrusted;
  if (!is_non_negative_integer(*marker) || marker->get<std::uint64_t>() != 1) return untrusted;
  const auto id = value.find("mutationId");
  if (id == value.end() || !id->is_string()) return untrusted;
  const std::string mutation_id = id->get<std::string>();
  const auto revision_member = value.find("revision");
  if (revision_member == value.end() || !is_non_negative_integer(*revision_member))
    return untrusted;
  const std::uint64_t revision = revision_member->get<std::uint64_t>();
  const auto store_revision = store.find("__revision");
  if (store_revision == store.end() || !is_non_negative_integer(*store_revision) ||
      store_revision->get<std::uint64_t>() < revision) {
    return untrusted;
  }
  const auto keys = value.find("mutationKeys");
  if (keys == value.end() || !is_string_array(*keys)) return untrusted;
  bool lists_key = false;
  for (const auto& listed : *keys) lists_key = lists_key || listed.get<std::string>() == key;
  if (!lists_key) return untrusted;
  // The parsed map's members are in ascending key order already.
  const std::string commit_name = "__mutationCommit:" + form_urlencode(mutation_id);
  bool committed = false;
  for (const auto& [name, record] : store.items()) {
    if (name != commit_name && name != "__lastMutation") continue;
    if (is_commit_record_for(record, mutation_id, revision, *keys)) {
      committed = true;
      break;
    }
  }
  if (!committed) return untrusted;
  const auto deleted = value.find("deleted");
  if (deleted == value.end() || !deleted->is_boolean()) return untrusted;
  if (deleted->get<bool>()) return StoredBoolean::deleted;
  const auto stored = value.find("value");
  if (stored == value.end() || !stored->is_boolean()) return untrusted;
  return stored->get<bool>() ? StoredBoolean::true_value : StoredBoolean::false_value;
}

std::string consent_from_settings_bytes(std::string_view bytes) {
  auto parsed = core::parse_json(bytes);
  if (!parsed || !parsed->is_object()) return "disabled malformed";
  const core::Json& store = *parsed;
  if (!store.contains(std::string(consent_key))) return "disabled missing_default";
  const bool plain = !store.at(std::string(consent_key)).is_object();
  switch (read_enveloped_store_value(store, consent_key)) {
    case StoredBoolean::true_value:
      return "enabled persisted";
    case StoredBoolean::false_value:
      // Only a plain false is the user's stored no; an envelope's false is
      // not told apart from one that failed its checks.
      return plain ? "disabled persisted" : "disabled malformed";
    case StoredBoolean::deleted:
      return "disabled missing_default";
    case StoredBoolean::untrusted:
      break;
  }
  return "disabled malformed";
}

std::string resolve_analytics_consent() {
  auto local = platform::environment_variable("LOCALAPPDATA");
  if (!local) return "disabled unreadable";
  const std::filesystem::path file =
      std::filesystem::path(*local) / "Velquist" / "config" / "settings.json";
  auto bytes = platform::read_file(file);
  if (!bytes)
    return platform::is_not_found_kind(bytes.error()) ? "disabled missing_default"
                                                      : "disabled unreadable";
  return consent_from_settings_bytes(*bytes);
}

}  // namespace installer_lifecycle_helper
