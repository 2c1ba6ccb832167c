#pragma once

#include <optional>
#include <string>
#include <utility>

#include "src/platform/environment.h"

namespace test_support {

// An environment variable set (or removed) for the life of the object, then
// put back as it was.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, std::optional<std::string> value)
      : name_(std::move(name)), previous_(platform::environment_variable(name_)) {
    (void)platform::set_environment_variable(name_, value);
  }
  ~ScopedVariable() { (void)platform::set_environment_variable(name_, previous_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> previous_;
};

}  // namespace test_support
