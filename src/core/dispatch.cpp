// Class registry, member lookup and the checks every late-bound call goes through.
#include "core/dispatch.hpp"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "core/text.hpp"

namespace quillon {

namespace {

struct Registry {
  std::shared_mutex mu;
  std::map<std::string, std::pair<std::string, Factory>> byLower;  // lower name -> (name, factory)
};

Registry& Reg() {
  static Registry r;
  return r;
}

}  // namespace

void RegisterClass(std::string_view progId, Factory factory) {
  Registry& r = Reg();
  std::unique_lock lock(r.mu);
  r.byLower[detail::Lower(progId)] = {std::string(progId), factory};
}

std::shared_ptr<Object> CreateObject(std::string_view progId) {
  Factory f = nullptr;
  {
    Registry& r = Reg();
    std::shared_lock lock(r.mu);
    auto it = r.byLower.find(detail::Lower(progId));
    if (it != r.byLower.end()) f = it->second.second;
  }
  if (!f) {
    throw Error(err::kCannotCreate,
                "ActiveX component can't create object: no class is registered as '" + std::string(progId) + "'",
                "quillon.CreateObject");
  }
  return f();
}

std::vector<std::string> RegisteredProgIds() {
  Registry& r = Reg();
  std::shared_lock lock(r.mu);
  std::vector<std::string> out;
  for (auto& [k, v] : r.byLower) out.push_back(v.first);
  std::sort(out.begin(), out.end());
  return out;
}

const MemberInfo* ClassInfo::Find(std::string_view member) const {
  auto it = index.find(detail::Lower(member));
  return it == index.end() ? nullptr : &members[it->second];
}

std::string ClassInfo::MemberList() const {
  std::string r;
  for (const auto& m : members) {
    if (!r.empty()) r += ", ";
    r += m.name;
  }
  return r;
}

std::string_view Object::ClassName() const { return Class().name; }

Variant Object::Invoke(std::string_view member, CallKind kind, std::vector<Variant>& args) {
  const ClassInfo& ci = Class();
  const MemberInfo* m = ci.Find(member);
  std::string source = "quillon." + ci.name;
  if (!m) {
    throw Error(err::kNoMember,
                "Object doesn't support this property or method: '" + std::string(member) + "' is not a member of " +
                    ci.name + " (members: " + ci.MemberList() + ")",
                source);
  }
  if (m->kind == MemberKind::Method) {
    if (kind == CallKind::PropertyPut)
      throw Error(err::kNoMember, "Object doesn't support this property or method: " + m->name + " is a method and cannot be assigned", source);
    detail::CheckArgs(*m, args);
  } else if (kind == CallKind::PropertyPut) {
    if (args.size() != 1) detail::ThrowArgCount(*m, args.size());
  } else if (!args.empty()) {
    detail::ThrowArgCount(*m, args.size());
  }
  try {
    return m->call(*this, kind, args);
  } catch (const Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw Error(7, {}, source);
  } catch (const std::exception& e) {
    throw Error(51, std::string("Internal error: ") + e.what(), source);
  }
}

namespace detail {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

ParamInfo ParseParamSpec(std::string_view spec) {
  ParamInfo p;
  p.defaultValue = Variant::Missing();
  if (!spec.empty() && spec.front() == '?') {
    p.optional = true;
    spec.remove_prefix(1);
  }
  size_t eq = spec.find('=');
  if (eq != std::string_view::npos) {
    p.defaultValue = Variant(std::string(spec.substr(eq + 1)));
    spec = spec.substr(0, eq);
  }
  p.name = std::string(spec);
  return p;
}

void ThrowArgCount(const MemberInfo& m, size_t given) {
  size_t required = 0;
  for (const auto& p : m.params)
    if (!p.optional) ++required;
  std::string expect = m.kind == MemberKind::Method
                           ? (required == m.params.size() ? std::to_string(required)
                                                          : std::to_string(required) + " to " + std::to_string(m.params.size()))
                           : "0 (1 to assign)";
  throw Error(err::kArgCount,
              "Wrong number of arguments or invalid property assignment: " + m.name + " takes " + expect +
                  " argument(s), " + std::to_string(given) + " given");
}

void CheckArgs(const MemberInfo& m, std::vector<Variant>& args) {
  if (args.size() > m.params.size()) ThrowArgCount(m, args.size());
  for (size_t i = 0; i < m.params.size(); ++i) {
    if (m.params[i].optional) continue;
    if (i >= args.size()) ThrowArgCount(m, args.size());
    if (args[i].IsMissing())
      throw Error(449, "Argument not optional: " + m.params[i].name + " of " + m.name);
  }
}

}  // namespace detail
}  // namespace quillon
