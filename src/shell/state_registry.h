#pragma once

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/shell/fatal.h"
#include "src/shell/type_name.h"

namespace shell {

// Process-wide state objects, one value per type, looked up by type from any
// thread. Each value guards itself; the registry only guards its own table.
class StateRegistry {
 public:
  // Constructs a T in place. A second registration of T is fatal and names T.
  template <class T, class... Args>
  T& manage(Args&&... args) {
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    T& ref = *value;
    insert(typeid(T), type_name<T>(), std::move(value));
    return ref;
  }

  // Constructs a T and registers it unless a T is registered already; null
  // then, and the new value is dropped.
  template <class T, class... Args>
  T* try_manage(Args&&... args) {
    auto value = std::make_shared<T>(std::forward<Args>(args)...);
    T* ref = value.get();
    return try_insert(typeid(T), type_name<T>(), std::move(value)) ? ref : nullptr;
  }

  // The registered T; a lookup of a type never registered is fatal and names it.
  template <class T>
  T& get() const {
    void* value = find(typeid(T));
    if (!value) missing(type_name<T>());
    return *static_cast<T*>(value);
  }

  template <class T>
  T* try_get() const {
    return static_cast<T*>(find(typeid(T)));
  }
  // The registered value of `type`, or null.
  void* try_get(std::type_index type) const { return find(type); }

  bool contains(std::type_index type) const { return find(type) != nullptr; }

  // The registered type names, in registration order.
  std::vector<std::string> type_names() const;

 private:
  struct Entry {
    std::string name;
    std::shared_ptr<void> value;
    std::size_t order = 0;
  };

  void insert(std::type_index type, std::string_view name, std::shared_ptr<void> value);
  // False, and the value dropped outside the lock, when the type is taken.
  bool try_insert(std::type_index type, std::string_view name, std::shared_ptr<void> value);
  void* find(std::type_index type) const;
  [[noreturn]] static void missing(std::string_view name);

  mutable std::shared_mutex mutex_;
  // Guarded by mutex_.
  std::unordered_map<std::type_index, Entry> entries_;
};

}  // namespace shell
