// Private header: the dispatch table of a class and the templates that build it.
//
// Each member is declared once, by its C++ signature plus its parameter names:
//
//   ClassBuilder<cMD5>("cMD5").Method("md5", &cMD5::md5, "sMessage").Build();
//
// The parameter types and the by-reference flags come from the signature (a non-const
// lvalue reference is by reference) and the count of names is checked against it at compile
// time. Opt("name") marks an optional parameter, Opt("name", value) one with a default, whose
// type is checked against the parameter's at compile time. A member may be a member function
// of the class or of one of its bases (const or not), or a lambda whose first parameter is the
// object. Field() binds a public data field, Property() a getter and setter pair. The dispatch
// table therefore cannot drift from the typed API.
#pragma once

#include <quillon/quillon.hpp>

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/raise.hpp"

namespace quillon {

struct ParamInfo {
  std::string name;
  std::string type;  // the parameter's type as the reference shows it ("Long", "String", ...)
  bool optional = false;
  bool byRef = false;
  bool isVariant = false;  // a Variant parameter sees Missing when absent
  Variant defaultValue;    // used for absent optional parameters; Missing when there is none
};

enum class MemberKind { Method, Field };

struct MemberInfo {
  std::string name;
  MemberKind kind = MemberKind::Method;
  std::vector<ParamInfo> params;
  std::string resultType;  // "" for a method that returns nothing; a field's own type
  std::string doc;         // one line for the reference, from Doc()
  // Performs the call; args have been checked against params already.
  std::function<Variant(Object&, CallKind, std::vector<Variant>&)> call;
};

// Hashes a name given as any kind of text, so that a lookup needs no std::string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct ClassInfo {
  std::string name;
  std::vector<MemberInfo> members;
  // lower-case name -> members position
  std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> index;

  const MemberInfo* Find(std::string_view member) const;
  // Up to `limit` member names closest to `member` (edit distance, letter case ignored),
  // closest first; only names near enough to be a plausible misspelling.
  std::vector<std::string> Closest(std::string_view member, size_t limit = 3) const;
};

// An optional parameter, declared as Opt("name") or Opt("name", default).
struct OptionalParam {
  std::string_view name;
};
template <class T>
struct OptionalParamWithDefault {
  std::string_view name;
  T value;
};
constexpr OptionalParam Opt(std::string_view name) { return {name}; }
template <class T>
OptionalParamWithDefault<std::decay_t<T>> Opt(std::string_view name, T&& value) {
  return {name, std::forward<T>(value)};
}

// Conversions between Variant and the C++ parameter and result types. kType names the type in
// the reference, kExpect says what a value must be when a conversion refuses it.
template <class T, class Enable = void>
struct ArgTraits;

template <>
struct ArgTraits<Variant> {
  static constexpr std::string_view kType = "Variant";
  static constexpr std::string_view kExpect = "any value";
  static Variant From(const Variant& v) { return v; }
  static Variant To(const Variant& v) { return v; }
  static Variant To(Variant&& v) { return std::move(v); }  // a returned fragment is moved, not copied
};
template <>
struct ArgTraits<std::string> {
  static constexpr std::string_view kType = "String";
  static constexpr std::string_view kExpect = "a text";
  static std::string From(const Variant& v) { return v.IsMissing() ? std::string() : v.ToString(); }
  static Variant To(const std::string& v) { return Variant(v); }
  static Variant To(std::string&& v) { return Variant(std::move(v)); }
};
template <>
struct ArgTraits<bool> {
  static constexpr std::string_view kType = "Boolean";
  static constexpr std::string_view kExpect = "True or False";
  static bool From(const Variant& v) { return v.IsMissing() ? false : v.ToBool(); }
  static Variant To(bool v) { return Variant(v); }
};
template <>
struct ArgTraits<uint8_t> {
  static constexpr std::string_view kType = "Byte";
  static constexpr std::string_view kExpect = "a whole number from 0 to 255";
  static uint8_t From(const Variant& v) { return v.IsMissing() ? 0 : v.ToByte(); }
  static Variant To(uint8_t v) { return Variant(v); }
};
template <>
struct ArgTraits<int16_t> {
  static constexpr std::string_view kType = "Integer";
  static constexpr std::string_view kExpect = "a whole number from -32768 to 32767";
  static int16_t From(const Variant& v) { return v.IsMissing() ? 0 : v.ToInteger(); }
  static Variant To(int16_t v) { return Variant(v); }
};
template <>
struct ArgTraits<int32_t> {
  static constexpr std::string_view kType = "Long";
  static constexpr std::string_view kExpect = "a whole number from -2147483648 to 2147483647";
  static int32_t From(const Variant& v) { return v.IsMissing() ? 0 : v.ToLong(); }
  static Variant To(int32_t v) { return Variant(v); }
};
template <>
struct ArgTraits<double> {
  static constexpr std::string_view kType = "Double";
  static constexpr std::string_view kExpect = "a number";
  static double From(const Variant& v) { return v.IsMissing() ? 0.0 : v.ToDouble(); }
  static Variant To(double v) { return Variant(v); }
};
template <>
struct ArgTraits<Date> {
  static constexpr std::string_view kType = "Date";
  static constexpr std::string_view kExpect = "a date";
  static Date From(const Variant& v) { return v.IsMissing() ? Date{} : v.ToDate(); }
  static Variant To(Date v) { return Variant(v); }
};
template <class T>
struct ArgTraits<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
  static constexpr std::string_view kType = "Object";
  static constexpr std::string_view kExpect = "an object of the expected class";
  static std::shared_ptr<T> From(const Variant& v) {
    if (v.IsMissing() || v.IsEmpty()) return nullptr;
    auto o = v.ToObject();
    if (!o) return nullptr;
    if constexpr (std::is_same_v<T, Object>) {
      return o;
    } else {
      auto t = std::dynamic_pointer_cast<T>(o);
      if (!t) Raise(err::kTypeMismatch, kLibrarySource);
      return t;
    }
  }
  static Variant To(const std::shared_ptr<T>& v) {
    if (!v) return Variant();
    return Variant(std::static_pointer_cast<Object>(v));
  }
};

namespace detail {

template <class T>
inline constexpr bool kIsOptionalWithDefault = false;
template <class T>
inline constexpr bool kIsOptionalWithDefault<OptionalParamWithDefault<T>> = true;

template <class P, class S>
ParamInfo MakeParam(const S& spec) {
  using D = std::remove_cvref_t<P>;
  ParamInfo p;
  p.type = std::string(ArgTraits<D>::kType);
  p.byRef = std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>;
  p.isVariant = std::is_same_v<D, Variant>;
  p.defaultValue = Variant::Missing();
  if constexpr (std::is_convertible_v<const S&, std::string_view>) {
    p.name = std::string(std::string_view(spec));
  } else if constexpr (std::is_same_v<S, OptionalParam>) {
    p.name = std::string(spec.name);
    p.optional = true;
  } else {
    static_assert(kIsOptionalWithDefault<S>, "a parameter is declared by its name, Opt(name) or Opt(name, default)");
    static_assert(
        requires { D{spec.value}; }, "the default must be a value of the parameter's type");
    p.name = std::string(spec.name);
    p.optional = true;
    p.defaultValue = ArgTraits<D>::To(D{spec.value});
  }
  return p;
}

// Rethrows the error a conversion of `given` raised (inside a catch block) with a description
// that names the argument (or field) `what` of `member` and says what it must be.
[[noreturn]] void RethrowConversionError(std::string_view member, std::string_view what, std::string_view expect,
                                         const Variant& given, std::string_view source);

template <class R>
std::string ResultType() {
  if constexpr (std::is_void_v<R>) {
    return {};
  } else {
    return std::string(ArgTraits<std::remove_cvref_t<R>>::kType);
  }
}

template <class D>
D ConvertArg(const std::vector<Variant>& args, const ParamInfo& p, size_t i, std::string_view member,
             std::string_view source) {
  const Variant& given = i < args.size() && !args[i].IsMissing() ? args[i] : p.defaultValue;
  try {
    return ArgTraits<D>::From(given);
  } catch (...) {
    RethrowConversionError(member, "argument " + p.name, ArgTraits<D>::kExpect, given, source);
  }
}

// Calls fn(obj, arguments...) with the arguments converted to the parameter types P.
template <class R, class... P, class Fn, class C, size_t... I>
Variant CallMember(const Fn& fn, C& obj, [[maybe_unused]] std::string_view member,
                   [[maybe_unused]] const std::vector<ParamInfo>& params, [[maybe_unused]] std::string_view source,
                   std::vector<Variant>& args, std::index_sequence<I...>) {
  std::tuple<std::remove_cvref_t<P>...> locals{
      ConvertArg<std::remove_cvref_t<P>>(args, params[I], I, member, source)...};
  auto writeBack = [&] {
    (
        [&] {
          if constexpr (std::is_lvalue_reference_v<P> && !std::is_const_v<std::remove_reference_t<P>>) {
            if (I < args.size() && !args[I].IsMissing())
              args[I] = ArgTraits<std::remove_cvref_t<P>>::To(std::move(std::get<I>(locals)));  // last use
          }
        }(),
        ...);
  };
  // By-reference arguments keep what the member wrote into them, also when it fails.
  try {
    if constexpr (std::is_void_v<R>) {
      std::invoke(fn, obj, std::get<I>(locals)...);
      writeBack();
      return Variant();
    } else {
      Variant result = ArgTraits<std::remove_cvref_t<R>>::To(std::invoke(fn, obj, std::get<I>(locals)...));
      writeBack();
      return result;
    }
  } catch (...) {
    writeBack();
    throw;
  }
}

// The signature of a lambda taking the object first: Result(Self, Params...).
template <class... P>
struct TypeList {};
template <class M>
struct LambdaSignature;
template <class L, class R, class Self, class... P>
struct LambdaSignature<R (L::*)(Self, P...) const> {
  using Result = R;
  using Object = std::remove_cvref_t<Self>;
  using Params = TypeList<P...>;
};
template <class L, class R, class Self, class... P>
struct LambdaSignature<R (L::*)(Self, P...)> : LambdaSignature<R (L::*)(Self, P...) const> {};

}  // namespace detail

template <class C>
class ClassBuilder {
 public:
  explicit ClassBuilder(std::string name) { info_.name = std::move(name); }

  // A member function of C or of a base of C; `specs` are the parameter names in order.
  template <class B, class R, class... P, class... S>
  requires std::is_base_of_v<B, C> ClassBuilder& Method(std::string name, R (B::*fn)(P...), S... specs) {
    return Bind<R, P...>(std::move(name), fn, specs...);
  }
  template <class B, class R, class... P, class... S>
  requires std::is_base_of_v<B, C> ClassBuilder& Method(std::string name, R (B::*fn)(P...) const, S... specs) {
    return Bind<R, P...>(std::move(name), fn, specs...);
  }
  // A lambda (or other function object) whose first parameter is the object: C& or a base.
  template <class F, class... S>
  requires(!std::is_member_function_pointer_v<F>) ClassBuilder& Method(std::string name, F fn, S... specs) {
    using Sig = detail::LambdaSignature<decltype(&F::operator())>;
    static_assert(std::is_base_of_v<typename Sig::Object, C>, "the first parameter is the object");
    return BindList<typename Sig::Result>(std::move(name), std::move(fn), typename Sig::Params{}, specs...);
  }

  // A public data field of C or of a base: read and written as a property, no code runs on access.
  template <class B, class T>
  requires std::is_base_of_v<B, C> ClassBuilder& Field(std::string name, T B::*field) {
    MemberInfo m;
    m.name = std::move(name);
    m.kind = MemberKind::Field;
    m.resultType = std::string(ArgTraits<T>::kType);
    m.call = [field, fieldName = m.name, source = SourceOf(m.name)](Object& o, CallKind kind,
                                                                    std::vector<Variant>& args) -> Variant {
      C& c = static_cast<C&>(o);
      if (kind == CallKind::PropertyPut) {
        try {
          c.*field = ArgTraits<T>::From(args.at(0));
        } catch (...) {
          detail::RethrowConversionError(fieldName, "the value", ArgTraits<T>::kExpect, args.at(0), source);
        }
        return Variant();
      }
      return ArgTraits<T>::To(c.*field);
    };
    return Add(std::move(m));
  }

  // A property whose getter and setter are member functions of C or of a base: read with no
  // arguments and assigned with one, like a field, but through code (a getter that converts
  // what it returns, a setter that checks or copies).
  template <class BG, class R, class BS, class T>
  requires(std::is_base_of_v<BG, C>&& std::is_base_of_v<BS, C>) ClassBuilder& Property(std::string name,
                                                                                       R (BG::*get)() const,
                                                                                       void (BS::*set)(T)) {
    using V = std::remove_cvref_t<T>;
    using G = std::remove_cvref_t<R>;
    static_assert(std::is_same_v<V, G>, "the getter returns what the setter takes");
    MemberInfo m;
    m.name = std::move(name);
    m.kind = MemberKind::Field;
    m.resultType = std::string(ArgTraits<G>::kType);
    m.call = [get, set, propertyName = m.name, source = SourceOf(m.name)](Object& o, CallKind kind,
                                                                          std::vector<Variant>& args) -> Variant {
      C& c = static_cast<C&>(o);
      if (kind == CallKind::PropertyPut) {
        V value;
        try {
          value = ArgTraits<V>::From(args.at(0));
        } catch (...) {
          detail::RethrowConversionError(propertyName, "the value", ArgTraits<V>::kExpect, args.at(0), source);
        }
        (c.*set)(value);
        return Variant();
      }
      return ArgTraits<G>::To((c.*get)());
    };
    return Add(std::move(m));
  }

  // Members that several classes share: add(builder) declares them.
  template <class AddMembers>
  ClassBuilder& With(AddMembers&& add) {
    add(*this);
    return *this;
  }

  // The one-line description of the member declared last, for the reference (docs/api.md).
  ClassBuilder& Doc(std::string line) {
    info_.members.back().doc = std::move(line);
    return *this;
  }

  ClassInfo Build() { return std::move(info_); }

 private:
  template <class R, class... P, class Fn, class... S>
  ClassBuilder& Bind(std::string name, Fn fn, S... specs) {
    static_assert(sizeof...(S) == sizeof...(P), "one name per parameter");
    MemberInfo m;
    m.name = std::move(name);
    m.kind = MemberKind::Method;
    m.params = {detail::MakeParam<P>(specs)...};
    m.resultType = detail::ResultType<R>();
    m.call = [fn = std::move(fn), member = m.name, params = m.params, source = SourceOf(m.name)](
                 Object& o, CallKind, std::vector<Variant>& args) {
      return detail::CallMember<R, P...>(fn, static_cast<C&>(o), member, params, source, args,
                                         std::index_sequence_for<P...>{});
    };
    return Add(std::move(m));
  }
  template <class R, class Fn, class... P, class... S>
  ClassBuilder& BindList(std::string name, Fn fn, detail::TypeList<P...>, S... specs) {
    return Bind<R, P...>(std::move(name), std::move(fn), specs...);
  }

  std::string SourceOf(std::string_view member) const { return "quillon." + info_.name + "." + std::string(member); }
  ClassBuilder& Add(MemberInfo m);
  ClassInfo info_;
};

namespace detail {
std::string Lower(std::string_view s);
}  // namespace detail

template <class C>
ClassBuilder<C>& ClassBuilder<C>::Add(MemberInfo m) {
  info_.index.emplace(detail::Lower(m.name), info_.members.size());
  info_.members.push_back(std::move(m));
  return *this;
}

// Class registry: factories by programmatic name (letter case ignored).
using Factory = std::shared_ptr<Object> (*)();
void RegisterClass(std::string_view progId, Factory factory);

// Writes the Markdown reference of every registered class (docs/api.md) from the dispatch
// tables; returns "progId.member" of each member declared without a Doc() line.
std::vector<std::string> WriteClassReference(std::ostream& out);

struct ClassRegistration {
  ClassRegistration(std::string_view progId, Factory factory) { RegisterClass(progId, factory); }
};

}  // namespace quillon

// Registers Type under progId; place once in the class's source file.
#define QUILLON_REGISTER_CLASS(progId, Type)                             \
  static const ::quillon::ClassRegistration quillon_registration_##Type( \
      progId, []() -> std::shared_ptr<::quillon::Object> { return std::make_shared<Type>(); })
