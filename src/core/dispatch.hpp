// Private header: the dispatch table of a class and the templates that build it.
//
// Each member is declared once, by its C++ signature plus its parameter names:
//
//   ClassBuilder<cMD5>("cMD5").Method("md5", &cMD5::md5, "sMessage").Build();
//
// The parameter types and the by-reference flags come from the signature (a non-const
// lvalue reference is by reference), the count of names is checked against the signature at
// compile time, and a name of the form "?name" or "?name=default" marks an optional
// parameter with its default. The dispatch table therefore cannot drift from the typed API.
#pragma once

#include <quillon/quillon.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon {

struct ParamInfo {
  std::string name;
  bool optional = false;
  bool byRef = false;
  bool isVariant = false;  // a Variant parameter sees Missing when absent
  Variant defaultValue;    // used for absent optional parameters
};

enum class MemberKind { Method, Field, Property };

struct MemberInfo {
  std::string name;
  MemberKind kind = MemberKind::Method;
  std::vector<ParamInfo> params;
  // Performs the call; args have been checked against params already.
  std::function<Variant(Object&, CallKind, std::vector<Variant>&)> call;
};

struct ClassInfo {
  std::string name;
  std::vector<MemberInfo> members;
  std::unordered_map<std::string, size_t> index;  // lower-case name -> members position

  const MemberInfo* Find(std::string_view member) const;
  std::string MemberList() const;  // "a, b, c" for error texts
};

// Conversions between Variant and the C++ parameter and result types.
template <class T, class Enable = void>
struct ArgTraits;

template <>
struct ArgTraits<Variant> {
  static Variant From(const Variant& v) { return v; }
  static Variant To(const Variant& v) { return v; }
};
template <>
struct ArgTraits<std::string> {
  static std::string From(const Variant& v) { return v.IsMissing() ? std::string() : v.ToString(); }
  static Variant To(const std::string& v) { return Variant(v); }
};
template <>
struct ArgTraits<bool> {
  static bool From(const Variant& v) { return v.IsMissing() ? false : v.ToBool(); }
  static Variant To(bool v) { return Variant(v); }
};
template <>
struct ArgTraits<uint8_t> {
  static uint8_t From(const Variant& v) { return v.IsMissing() ? 0 : v.ToByte(); }
  static Variant To(uint8_t v) { return Variant(v); }
};
template <>
struct ArgTraits<int16_t> {
  static int16_t From(const Variant& v) { return v.IsMissing() ? 0 : v.ToInteger(); }
  static Variant To(int16_t v) { return Variant(v); }
};
template <>
struct ArgTraits<int32_t> {
  static int32_t From(const Variant& v) { return v.IsMissing() ? 0 : v.ToLong(); }
  static Variant To(int32_t v) { return Variant(v); }
};
template <>
struct ArgTraits<double> {
  static double From(const Variant& v) { return v.IsMissing() ? 0.0 : v.ToDouble(); }
  static Variant To(double v) { return Variant(v); }
};
template <>
struct ArgTraits<Date> {
  static Date From(const Variant& v) { return v.IsMissing() ? Date{} : v.ToDate(); }
  static Variant To(Date v) { return Variant(v); }
};
template <class T>
struct ArgTraits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static std::shared_ptr<T> From(const Variant& v) {
    if (v.IsMissing() || v.IsEmpty()) return nullptr;
    auto o = v.ToObject();
    if (!o) return nullptr;
    if constexpr (std::is_same_v<T, Object>) {
      return o;
    } else {
      auto t = std::dynamic_pointer_cast<T>(o);
      if (!t) throw Error(err::kTypeMismatch);
      return t;
    }
  }
  static Variant To(const std::shared_ptr<T>& v) {
    if (!v) return Variant();
    return Variant(std::static_pointer_cast<Object>(v));
  }
};

namespace detail {

ParamInfo ParseParamSpec(std::string_view spec);
std::string Lower(std::string_view s);
[[noreturn]] void ThrowArgCount(const MemberInfo& m, size_t given);
void CheckArgs(const MemberInfo& m, std::vector<Variant>& args);

template <class P>
ParamInfo MakeParam(std::string_view spec) {
  using D = std::remove_cvref_t<P>;
  ParamInfo p = ParseParamSpec(spec);
  p.byRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
  p.isVariant = std::is_same_v<D, Variant>;
  if (p.optional && !p.isVariant && !p.defaultValue.IsMissing()) {
    // Normalise the default text to the parameter's own type once, at declaration.
    p.defaultValue = ArgTraits<D>::To(ArgTraits<D>::From(p.defaultValue));
  }
  return p;
}

template <class D>
D ConvertArg(const std::vector<Variant>& args, const ParamInfo& p, size_t i) {
  if (i < args.size() && !args[i].IsMissing()) return ArgTraits<D>::From(args[i]);
  if (p.defaultValue.IsMissing()) return ArgTraits<D>::From(Variant::Missing());
  return ArgTraits<D>::From(p.defaultValue);
}

template <class C, class R, class... P, size_t... I>
Variant CallMethod(C& obj, R (C::*fn)(P...), const std::vector<ParamInfo>& params,
                   std::vector<Variant>& args, std::index_sequence<I...>) {
  std::tuple<std::remove_cvref_t<P>...> locals{ConvertArg<std::remove_cvref_t<P>>(args, params[I], I)...};
  auto writeBack = [&] {
    (
        [&] {
          if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>) {
            if (I < args.size() && !args[I].IsMissing())
              args[I] = ArgTraits<std::remove_cvref_t<P>>::To(std::get<I>(locals));
          }
        }(),
        ...);
  };
  // By-reference arguments keep what the member wrote into them, also when it fails.
  try {
    if constexpr (std::is_void_v<R>) {
      (obj.*fn)(std::get<I>(locals)...);
      writeBack();
      return Variant();
    } else {
      Variant result = ArgTraits<std::remove_cvref_t<R>>::To((obj.*fn)(std::get<I>(locals)...));
      writeBack();
      return result;
    }
  } catch (...) {
    writeBack();
    throw;
  }
}

}  // namespace detail

template <class C>
class ClassBuilder {
 public:
  explicit ClassBuilder(std::string name) { info_.name = std::move(name); }

  // A method; `specs` are the parameter names in order ("?name[=default]" when optional).
  template <class R, class... P, class... S>
  ClassBuilder& Method(std::string name, R (C::*fn)(P...), S... specs) {
    static_assert(sizeof...(S) == sizeof...(P), "one name per parameter");
    MemberInfo m;
    m.name = std::move(name);
    m.kind = MemberKind::Method;
    m.params = {detail::MakeParam<P>(std::string_view(specs))...};
    m.call = [fn, params = m.params](Object& o, CallKind, std::vector<Variant>& args) {
      return detail::CallMethod(static_cast<C&>(o), fn, params, args, std::index_sequence_for<P...>{});
    };
    return Add(std::move(m));
  }

  // A public data field: read and written as a property, no code runs on access.
  template <class T>
  ClassBuilder& Field(std::string name, T C::*field) {
    MemberInfo m;
    m.name = std::move(name);
    m.kind = MemberKind::Field;
    m.call = [field](Object& o, CallKind kind, std::vector<Variant>& args) -> Variant {
      C& c = static_cast<C&>(o);
      if (kind == CallKind::PropertyPut) {
        c.*field = ArgTraits<T>::From(args.at(0));
        return Variant();
      }
      return ArgTraits<T>::To(c.*field);
    };
    return Add(std::move(m));
  }

  // A property with a getter and a setter of one value.
  template <class T, class U>
  ClassBuilder& Property(std::string name, T (C::*get)() const, void (C::*set)(U)) {
    MemberInfo m;
    m.name = std::move(name);
    m.kind = MemberKind::Property;
    m.call = [get, set](Object& o, CallKind kind, std::vector<Variant>& args) -> Variant {
      C& c = static_cast<C&>(o);
      if (kind == CallKind::PropertyPut) {
        (c.*set)(ArgTraits<std::remove_cvref_t<U>>::From(args.at(0)));
        return Variant();
      }
      return ArgTraits<std::remove_cvref_t<T>>::To((c.*get)());
    };
    return Add(std::move(m));
  }

  ClassInfo Build() { return std::move(info_); }

 private:
  ClassBuilder& Add(MemberInfo m) {
    info_.index.emplace(detail::Lower(m.name), info_.members.size());
    info_.members.push_back(std::move(m));
    return *this;
  }
  ClassInfo info_;
};

// Class registry: factories by programmatic name (letter case ignored).
using Factory = std::shared_ptr<Object> (*)();
void RegisterClass(std::string_view progId, Factory factory);

struct ClassRegistration {
  ClassRegistration(std::string_view progId, Factory factory) { RegisterClass(progId, factory); }
};

}  // namespace quillon

// Registers Type under progId; place once in the class's source file.
#define QUILLON_REGISTER_CLASS(progId, Type)                                             \
  static const ::quillon::ClassRegistration quillon_registration_##Type(                \
      progId, []() -> std::shared_ptr<::quillon::Object> { return std::make_shared<Type>(); })
