// A result's values as text: one rule for the data helpers, quillon-db and the tests.
#include "data/result_text.hpp"

namespace quillon {

std::optional<std::string> ValueText(const Variant& v) {
  // A missing value is told apart from an empty text: null gives nullopt, while '' passes on as a
  // present but empty string.
  if (v.IsNull() || v.IsEmpty()) return std::nullopt;
  if (v.type() == VarType::String) return v.AsString();
  return v.ToString();
}

std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      // The backslash is doubled so that a backslash followed by n in a value stays distinct from
      // an escaped line feed.
      case '\\':
        out += "\\\\";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string FormatRows(db::Result& r, bool header) {
  std::string out;
  const int n = r.FieldCount();
  if (header) {
    for (int i = 0; i < n; ++i) {
      if (i) out.push_back('\t');
      out += EscapeField(r.FieldName(i));
    }
    out.push_back('\n');
  }
  // Reading starts at the row `r` stands on and leaves it at the end, so the rows cannot be
  // formatted twice.
  for (; !r.Eof(); r.MoveNext()) {
    for (int i = 0; i < n; ++i) {
      if (i) out.push_back('\t');
      const std::optional<std::string> t = ValueText(r.Field(i));
      out += t ? EscapeField(*t) : "NULL";
    }
    out.push_back('\n');
  }
  return out;
}

}  // namespace quillon
