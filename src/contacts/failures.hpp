// Private header: how the members of `address` leave the reason for a failure value.
//
// A member that answers with its failure value (0, -1, false, "False") instead of raising
// leaves the reason in LastError, naming what failed and why, and writes it to the log at the
// level the setting `failure_log_level` chooses (none, info, warning or error; default
// warning). A trapped failure, whose text the member writes in its own format, is logged the
// same way. The texts hold error descriptions, which the database layers mask, and no
// connection string.
#pragma once

#include <quillon/quillon.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "contacts/address.hpp"

namespace quillon::failures {

// "<member>: <what>: <number>: <description>", or "<member>: <what>." without a cause.
std::string Reason(std::string_view member, std::string_view what, const std::optional<Error>& cause = {});
// Writes `text` to LastError and logs it.
void Record(address& self, std::string_view member, std::string text);
// Records an insert that gave no reference: "<member>: the <what> was not stored: <number>:
// <description>" with the error that refused it, or "<member>: the database gave no reference
// for the new <what>." when the statement ran without giving one.
void NotStored(address& self, std::string_view member, std::string_view what, const std::optional<Error>& failure);
// Logs a LastError text the member has written itself (a trapped failure).
void Log(std::string_view member, std::string_view text);

}  // namespace quillon::failures
