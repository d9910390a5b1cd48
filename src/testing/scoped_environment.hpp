// Test helper: an environment variable set while the object lives, then restored (or removed
// again). `changed` runs after each change, for what reads the variable once and keeps it
// (tzset for TZ, a settings reload).
#pragma once

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace quillon::testing {

class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value, void (*changed)() = nullptr)
      : name_(std::move(name)), changed_(changed) {
    if (const char* old = std::getenv(name_.c_str())) previous_ = old;
    setenv(name_.c_str(), value.c_str(), 1);
    if (changed_) changed_();
  }
  ~ScopedEnvironment() {
    if (previous_)
      setenv(name_.c_str(), previous_->c_str(), 1);
    else
      unsetenv(name_.c_str());
    if (changed_) changed_();
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  void (*changed_)();
  std::optional<std::string> previous_;
};

}  // namespace quillon::testing
