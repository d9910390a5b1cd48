/*
 * Builds the reason for a failed call, logs it and leaves it in LastError. NotStored picks the
 * wording from whether an error is present, then passes it through Record, which calls Log before
 * storing it.
 */
#include "contacts/failures.hpp"

#include <utility>

#include "core/log.hpp"

namespace quillon::failures {

std::string Reason(std::string_view member, std::string_view what, const std::optional<Error>& cause) {
  std::string text(member);
  text.append(": ").append(what);
  if (cause)
    text.append(": ").append(std::to_string(cause->number())).append(": ").append(cause->description());
  else
    text.append(".");
  return text;
}

void Record(address& self, std::string_view member, std::string text) {
  // Log reads `text` through a view, so it must run before the move below empties the string's
  // contents into LastError.
  Log(member, text);
  self.LastError = std::move(text);
}

void NotStored(address& self, std::string_view member, std::string_view what, const std::optional<Error>& failure) {
  const std::string w(what);
  Record(self, member,
         failure ? Reason(member, "the " + w + " was not stored", failure)
                 : Reason(member, "the database gave no reference for the new " + w));
}

void Log(std::string_view member, std::string_view text) {
  std::string line = "quillon.address.";
  line.append(member).append(" failed: ").append(text);
  log::WriteAtSetting("failure_log_level", log::Level::Warning, line);
}

}  // namespace quillon::failures
