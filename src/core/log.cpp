#include "core/log.hpp"

#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>

#include "core/settings.hpp"

namespace quillon::log {

void Write(Level level, std::string_view message) {
  static std::mutex mu;
  std::string dest = settings::Get("log", "stderr");
  if (dest == "none") return;
  char stamp[32];
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  const char* lv = level == Level::Info ? "info" : level == Level::Warning ? "warning" : "error";
  std::lock_guard lock(mu);
  FILE* f = dest == "stderr" ? stderr : std::fopen(dest.c_str(), "a");
  if (!f) f = stderr;
  std::fprintf(f, "%s quillon %s: %.*s\n", stamp, lv, static_cast<int>(message.size()), message.data());
  if (f != stderr) std::fclose(f);
}

}  // namespace quillon::log
