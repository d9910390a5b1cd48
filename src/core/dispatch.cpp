// Class registry, member lookup and the checks every late-bound call goes through.
#include "core/dispatch.hpp"

#include <algorithm>
#include <numeric>

#include "core/registry.hpp"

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

[[noreturn]] void ThrowArgCount(const ClassInfo& ci, const MemberInfo& m, size_t given) {
  size_t required = 0;
  for (const auto& p : m.params)
    if (!p.optional) ++required;
  std::string expect =
      m.kind == MemberKind::Method
          ? (required == m.params.size() ? std::to_string(required)
                                         : std::to_string(required) + " to " + std::to_string(m.params.size()))
          : "0 (1 to assign)";
  Raise(err::kArgCount,
        "Wrong number of arguments or invalid property assignment: " + m.name + " takes " + expect + " argument(s), " +
            std::to_string(given) + " given",
        MemberSource(ci, m));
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

const MemberInfo* ClassInfo::Find(std::string_view member) const {
  auto it = index.find(detail::Lower(member));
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
  std::string source = "quillon." + ci.name;
  if (!m) {
    std::string description =
        "Object doesn't support this property or method: '" + std::string(member) + "' is not a member of " + ci.name;
    std::vector<std::string> closest = ci.Closest(member);
    for (size_t i = 0; i < closest.size(); ++i) description += (i == 0 ? " (did you mean " : ", ") + closest[i];
    if (!closest.empty()) description += "?)";
    Raise(err::kNoMember, std::move(description), source);
  }
  if (m->kind == MemberKind::Method) {
    if (kind == CallKind::PropertyPut)
      Raise(err::kNoMember,
            "Object doesn't support this property or method: " + m->name + " is a method and cannot be assigned",
            source);
    CheckArgs(ci, *m, args);
  } else if (kind == CallKind::PropertyPut) {
    if (args.size() != 1) ThrowArgCount(ci, *m, args.size());
  } else if (!args.empty()) {
    ThrowArgCount(ci, *m, args.size());
  }
  try {
    return m->call(*this, kind, args);
  } catch (...) {
    RethrowAsError(source);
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
