// Class registry, member lookup and the checks every late-bound call goes through.
#include "core/dispatch.hpp"

#include <algorithm>
#include <numeric>
#include <ostream>

#include "core/registry.hpp"
#include "core/text.hpp"

namespace quillon {

namespace {

Registry<Factory>& Classes() {
  static Registry<Factory> r;
  return r;
}

// Levenshtein distance of two lower-case names.
size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string MemberSource(const ClassInfo& ci, const MemberInfo& m) { return "quillon." + ci.name + "." + m.name; }

// "Name(First, Second, [Third])": the parameters in order, optional ones in brackets. The
// whole list when it fits in kSignatureWidth characters, else as many as fit and "...".
constexpr size_t kSignatureWidth = 100;

std::string Signature(const MemberInfo& m) {
  std::string out = m.name + "(";
  for (size_t i = 0; i < m.params.size(); ++i) {
    const ParamInfo& p = m.params[i];
    std::string item = (i == 0 ? "" : ", ") + (p.optional ? "[" + p.name + "]" : p.name);
    if (out.size() + item.size() + 1 > kSignatureWidth) {
      out += ", ...";
      break;
    }
    out += item;
  }
  return out + ")";
}

[[noreturn]] void ThrowArgCount(const ClassInfo& ci, const MemberInfo& m, size_t given) {
  std::string description = "Wrong number of arguments or invalid property assignment: ";
  if (m.kind == MemberKind::Field) {
    description += m.name + " is a field: reading it takes no arguments, assigning it takes 1; " +
                   std::to_string(given) + " given";
  } else {
    size_t required = 0;
    for (const auto& p : m.params)
      if (!p.optional) ++required;
    const size_t most = m.params.size();
    std::string count =
        required == most ? std::to_string(most) : std::to_string(required) + " to " + std::to_string(most);
    description += Signature(m) + " takes " + count + (most == 1 ? " argument, " : " arguments, ") +
                   std::to_string(given) + " given";
  }
  Raise(err::kArgCount, std::move(description), MemberSource(ci, m));
}

// Arguments whose values an error text never shows: passwords, keys, connection strings.
bool IsSecretName(std::string_view name) {
  const std::string n = detail::Lower(name);
  for (std::string_view word : {"pass", "pwd", "secret", "key", "connection", "conection", "credential"})
    if (n.find(word) != std::string::npos) return true;
  return false;
}

// The refused value as an error text shows it: its type, or a text in quotes cut to 40 characters.
std::string Shown(const Variant& v, std::string_view what) {
  switch (v.type()) {
    case VarType::Empty:
      return "Empty";
    case VarType::Null:
      return "Null";
    case VarType::Missing:
      return "nothing";
    case VarType::Object:
      return "an object of class " + std::string(v.ToObject() ? v.ToObject()->ClassName() : "Nothing");
    case VarType::String: {
      if (IsSecretName(what)) return "a text (not shown)";
      constexpr size_t kShown = 40;
      const std::string& s = v.AsString();
      if (text::Length(s) <= kShown) return "'" + s + "'";
      return "'" + text::Left(s, kShown) + "...'";
    }
    default:
      return "'" + v.ToString() + "'";
  }
}

void CheckArgs(const ClassInfo& ci, const MemberInfo& m, std::vector<Variant>& args) {
  if (args.size() > m.params.size()) ThrowArgCount(ci, m, args.size());
  for (size_t i = 0; i < m.params.size(); ++i) {
    if (m.params[i].optional) continue;
    if (i >= args.size()) ThrowArgCount(ci, m, args.size());
    if (args[i].IsMissing())
      Raise(err::kArgNotOptional, "Argument not optional: " + m.params[i].name + " of " + m.name, MemberSource(ci, m));
  }
}

}  // namespace

namespace detail {

void RethrowConversionError(std::string_view member, std::string_view what, std::string_view expect,
                            const Variant& given, std::string_view source) {
  try {
    throw;
  } catch (const Error& e) {
    // The conversions raise their number with its usual text; a text of their own is kept.
    std::string description = Error::DefaultDescription(e.number()) + ": " + std::string(what) + " of " +
                              std::string(member) + " must be " + std::string(expect) + ", got " +
                              Shown(given, std::string(member) + " " + std::string(what));
    if (e.description() != Error::DefaultDescription(e.number())) description += " (" + e.description() + ")";
    Raise(e.number(), std::move(description), source);
  } catch (...) {
    RethrowAsError(source);
  }
}

}  // namespace detail

void RegisterClass(std::string_view progId, Factory factory) { Classes().Add(progId, factory); }

std::shared_ptr<Object> CreateObject(std::string_view progId) {
  const Factory* f = Classes().Find(progId);
  if (!f) {
    Raise(err::kCannotCreate,
          "ActiveX component can't create object: no class is registered as '" + std::string(progId) + "'",
          "quillon.CreateObject");
  }
  return (*f)();
}

std::vector<std::string> RegisteredProgIds() { return Classes().Names(); }

namespace {

// A parameter as the reference shows it: "[ByRef] Type name", in brackets when optional, with
// its default when it has one.
std::string ReferenceParam(const ParamInfo& p) {
  std::string s = (p.byRef ? "ByRef " : "") + p.type + " " + p.name;
  if (!p.defaultValue.IsMissing())
    s += p.defaultValue.type() == VarType::String ? " = \"" + p.defaultValue.AsString() + "\""
                                                  : " = " + p.defaultValue.ToString();
  return p.optional ? "[" + s + "]" : s;
}

}  // namespace

std::vector<std::string> WriteClassReference(std::ostream& out) {
  std::vector<std::string> undocumented;
  out << "# Class reference\n\n"
         "Generated from the dispatch tables by `quillon-db classes`; do not edit by hand. After changing a\n"
         "class's members run `build/release/tools/quillon-db/quillon-db classes > docs/api.md`.\n\n"
         "Members are matched without regard to letter case. Parameters are listed in order as\n"
         "`Type name`; `ByRef` ones are written back into the caller's arguments, `[optional]` ones\n"
         "may be left off the end or passed as Missing (`= value` is the default then taken). A field\n"
         "is read as a property (no arguments) and assigned with one argument.\n";
  for (const std::string& progId : RegisteredProgIds()) {
    const ClassInfo& ci = CreateObject(progId)->Class();
    out << "\n## " << progId << "\n\n| Member | Kind | Parameters | Result | Description |\n|---|---|---|---|---|\n";
    for (const MemberInfo& m : ci.members) {
      std::string params;
      for (const ParamInfo& p : m.params) params += (params.empty() ? "" : ", ") + ReferenceParam(p);
      if (m.doc.empty()) undocumented.push_back(progId + "." + m.name);
      out << "| " << m.name << " | " << (m.kind == MemberKind::Method ? "method" : "field (get/put)") << " | "
          << (params.empty() ? "—" : params) << " | " << (m.resultType.empty() ? "—" : m.resultType) << " | "
          << (m.doc.empty() ? "*undocumented*" : m.doc) << " |\n";
    }
  }
  return undocumented;
}

const MemberInfo* ClassInfo::Find(std::string_view member) const {
  // Member names are short: lowered in place on the stack, not in a new string.
  char lowered[64];
  if (member.size() > sizeof lowered) {
    auto it = index.find(detail::Lower(member));
    return it == index.end() ? nullptr : &members[it->second];
  }
  for (size_t i = 0; i < member.size(); ++i) {
    const char c = member[i];
    lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  }
  auto it = index.find(std::string_view(lowered, member.size()));
  return it == index.end() ? nullptr : &members[it->second];
}

std::vector<std::string> ClassInfo::Closest(std::string_view member, size_t limit) const {
  const std::string asked = detail::Lower(member);
  // A misspelling changes about one letter in three; shorter names allow two changes.
  const size_t nearEnough = std::max<size_t>(2, asked.size() / 3);
  std::vector<std::pair<size_t, size_t>> near;  // (distance, members position)
  for (size_t i = 0; i < members.size(); ++i) {
    size_t d = EditDistance(asked, detail::Lower(members[i].name));
    if (d <= nearEnough) near.emplace_back(d, i);
  }
  std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (size_t k = 0; k < near.size() && k < limit; ++k) out.push_back(members[near[k].second].name);
  return out;
}

std::string_view Object::ClassName() const { return Class().name; }

Variant Object::Invoke(std::string_view member, CallKind kind, std::vector<Variant>& args) {
  const ClassInfo& ci = Class();
  const MemberInfo* m = ci.Find(member);
  // The source of an error, made only when there is one.
  const auto source = [&ci] { return "quillon." + ci.name; };
  if (!m) {
    std::string description =
        "Object doesn't support this property or method: '" + std::string(member) + "' is not a member of " + ci.name;
    std::vector<std::string> closest = ci.Closest(member);
    for (size_t i = 0; i < closest.size(); ++i) description += (i == 0 ? " (did you mean " : ", ") + closest[i];
    if (!closest.empty()) description += "?)";
    Raise(err::kNoMember, std::move(description), source());
  }
  if (m->kind == MemberKind::Method) {
    if (kind == CallKind::PropertyPut)
      Raise(err::kNoMember,
            "Object doesn't support this property or method: " + m->name + " is a method and cannot be assigned",
            source());
    CheckArgs(ci, *m, args);
  } else if (kind == CallKind::PropertyPut) {
    if (args.size() != 1) ThrowArgCount(ci, *m, args.size());
  } else if (!args.empty()) {
    ThrowArgCount(ci, *m, args.size());
  }
  try {
    return m->call(*this, kind, args);
  } catch (...) {
    RethrowAsError(source());
  }
}

namespace detail {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

}  // namespace detail
}  // namespace quillon
