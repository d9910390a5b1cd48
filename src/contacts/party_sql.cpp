#include "contacts/party_sql.hpp"

#include "data/data_helpers.hpp"
#include "core/text.hpp"

namespace quillon::party_sql {

std::string QuotedOr(std::string_view value, std::string_view closing, std::string_view nullText) {
  if (value.empty()) return std::string(nullText);
  std::string out = "'";
  out += SqlQuote(value);
  out += closing;
  return out;
}

std::string RefOr(int32_t ref, std::string_view closing, std::string_view nullText) {
  if (ref < 1) return std::string(nullText);
  std::string out = std::to_string(ref);
  out += closing;
  return out;
}

bool IsGetDate(std::string_view value) { return value.size() == 9 && text::LCase(value) == "getdate()"; }

int32_t IdentityOf(const Variant& identity) {
  switch (identity.type()) {
    case VarType::Boolean:
    case VarType::Null:
    case VarType::Empty:
      return 0;
    default:
      return identity.ToLong();
  }
}

void CheckText(std::string_view operation, std::string_view argument, std::string_view value, size_t width) {
  if (value.find('\0') != std::string_view::npos) {
    throw Error(err::kInvalidCall,
                std::string(operation) + ": " + std::string(argument) + " holds a NUL character, which cannot be stored",
                kSource);
  }
  if (width == 0) return;
  const size_t length = text::Length(value);
  if (length > width) {
    throw Error(err::kInvalidCall,
                std::string(operation) + ": " + std::string(argument) + " is " + std::to_string(length) +
                    " characters long; its column holds at most " + std::to_string(width),
                kSource);
  }
}

void CheckDateText(std::string_view operation, std::string_view argument, const std::string& value) {
  if (value.empty() || IsGetDate(value)) return;
  CheckText(operation, argument, value, 0);
  try {
    GetSingleValue("SELECT convert(datetime, '" + SqlQuote(value) + "')");
  } catch (const Error& e) {
    throw Error(e.number(), std::string(operation) + ": " + std::string(argument) + ": " + e.description(), e.source());
  }
}

}  // namespace quillon::party_sql
