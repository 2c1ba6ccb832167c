#include "src/shell/state_registry.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace shell {

void StateRegistry::insert(std::type_index type, std::string_view name,
                           std::shared_ptr<void> value) {
  std::unique_lock lock(mutex_);
  if (entries_.contains(type)) {
    lock.unlock();
    fatal_error("state type " + std::string(name) + " is already registered");
  }
  const std::size_t order = entries_.size();
  entries_.emplace(type, Entry{std::string(name), std::move(value), order});
}

bool StateRegistry::try_insert(std::type_index type, std::string_view name,
                               std::shared_ptr<void> value) {
  {
    std::unique_lock lock(mutex_);
    if (!entries_.contains(type)) {
      const std::size_t order = entries_.size();
      entries_.emplace(type, Entry{std::string(name), std::move(value), order});
      return true;
    }
  }
  // The refused value's destructor may take its own locks.
  value.reset();
  return false;
}

void* StateRegistry::find(std::type_index type) const {
  std::shared_lock lock(mutex_);
  auto found = entries_.find(type);
  return found == entries_.end() ? nullptr : found->second.value.get();
}

void StateRegistry::missing(std::string_view name) {
  fatal_error("state type " + std::string(name) + " was looked up but never registered");
}

std::vector<std::string> StateRegistry::type_names() const {
  std::vector<const Entry*> ordered;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [type, entry] : entries_) ordered.push_back(&entry);
    std::sort(ordered.begin(), ordered.end(),
              [](const Entry* a, const Entry* b) { return a->order < b->order; });
    std::vector<std::string> names;
    names.reserve(ordered.size());
    for (const Entry* entry : ordered) names.push_back(entry->name);
    return names;
  }
}

}  // namespace shell
