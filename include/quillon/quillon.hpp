// quillon — public C++ interface.
//
// Contract
//  * Objects are created by name with CreateObject("quillon.<class>") and called through
//    Object::Invoke with case-insensitive member names. Arguments declared by reference are
//    written back into the argument vector; optional arguments may be left off the end or
//    passed as Variant::Missing().
//  * Ownership: objects are reference counted (std::shared_ptr). A Variant holding an Object
//    shares ownership of it.
//  * Threads: an object is created, used and released on one thread. Every thread has its
//    own context (connection string, debug switches, ...), shared by all objects of that
//    thread. Variants are values and may be copied between threads, except those holding
//    objects.
//  * Errors: every failure is thrown as quillon::Error (number, description, source).
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quillon/export.hpp"
#include "quillon/version.hpp"

namespace quillon {

class Object;

// Error numbers the library raises.
namespace err {
inline constexpr int32_t kInvalidCall = 5;         // Invalid procedure call or argument
inline constexpr int32_t kOverflow = 6;            // Overflow
inline constexpr int32_t kOutOfMemory = 7;         // Out of memory
inline constexpr int32_t kSubscript = 9;           // Subscript out of range
inline constexpr int32_t kTypeMismatch = 13;       // Type mismatch
inline constexpr int32_t kInternal = 51;           // Internal error (a standard exception inside the library)
inline constexpr int32_t kInvalidNull = 94;        // Invalid use of Null
inline constexpr int32_t kObjectRequired = 424;    // Object required
inline constexpr int32_t kCannotCreate = 429;      // ActiveX component can't create object
inline constexpr int32_t kNoMember = 438;          // Object doesn't support this property or method
inline constexpr int32_t kArgNotOptional = 449;    // Argument not optional
inline constexpr int32_t kArgCount = 450;          // Wrong number of arguments
inline constexpr int32_t kDuplicateKey = 457;      // Key already associated with an element
inline constexpr int32_t kDatabase = 3000;         // A database driver reported a failure
inline constexpr int32_t kNotSupported = 3001;     // SQL construct the embedded engine cannot run
inline constexpr int32_t kDocument = 3002;         // The word processor refused a document or an operation on it
inline constexpr int32_t kNoCurrentRecord = 3021;  // Either BOF or EOF is True, or the record was deleted
inline constexpr int32_t kItemNotFound = 3265;     // Item not found in the collection
inline constexpr int32_t kObjectClosed = 3704;     // Operation not allowed when the object is closed
}  // namespace err

// The one exception type of the library.
class QUILLON_EXPORT Error : public std::exception {
 public:
  // An empty description takes the usual English text for the number.
  explicit Error(int32_t number, std::string description = {}, std::string source = {});

  int32_t number() const noexcept { return number_; }
  const std::string& description() const noexcept { return description_; }
  const std::string& source() const noexcept { return source_; }
  const char* what() const noexcept override { return what_.c_str(); }

  // The platform's usual description for an error number ("Overflow", ...).
  static std::string DefaultDescription(int32_t number);

 private:
  int32_t number_;
  std::string description_;
  std::string source_;
  std::string what_;
};

enum class VarType { Empty, Null, Boolean, Byte, Integer, Long, Double, Date, String, Object, Missing };

// A point in time as a day count from 30 December 1899, the time of day as the fraction.
struct Date {
  double serial = 0.0;
  friend bool operator==(const Date&, const Date&) = default;
};

// Tagged value crossing the interface. Conversions follow the platform's rules: numbers
// round half to even, out-of-range values raise 6, texts that are no number raise 13, and
// Null where a value is needed raises 94.
class QUILLON_EXPORT Variant {
 public:
  Variant() = default;  // Empty
  Variant(bool v) : v_(v) {}
  Variant(uint8_t v) : v_(v) {}
  Variant(int16_t v) : v_(v) {}
  Variant(int32_t v) : v_(v) {}
  Variant(double v) : v_(v) {}
  Variant(Date v) : v_(v) {}
  Variant(const char* v) : v_(std::string(v)) {}
  Variant(std::string v) : v_(std::move(v)) {}
  Variant(std::string_view v) : v_(std::string(v)) {}
  Variant(std::shared_ptr<Object> v) : v_(std::move(v)) {}
  template <class T, class = std::enable_if_t<std::is_base_of_v<Object, T>>>
  Variant(std::shared_ptr<T> v) : v_(std::shared_ptr<Object>(std::move(v))) {}

  static Variant Null() {
    Variant r;
    r.v_ = NullTag{};
    return r;
  }
  static Variant Missing() {
    Variant r;
    r.v_ = MissingTag{};
    return r;
  }

  VarType type() const noexcept { return static_cast<VarType>(v_.index()); }
  bool IsEmpty() const noexcept { return type() == VarType::Empty; }
  bool IsNull() const noexcept { return type() == VarType::Null; }
  bool IsMissing() const noexcept { return type() == VarType::Missing; }
  bool IsNumeric() const;  // a number, or a text that reads as one

  std::string ToString() const;
  int32_t ToLong() const;
  int16_t ToInteger() const;
  uint8_t ToByte() const;
  bool ToBool() const;
  double ToDouble() const;
  Date ToDate() const;
  std::shared_ptr<Object> ToObject() const;

  // Exact stored alternatives, for code that has checked type() first.
  const std::string& AsString() const { return std::get<std::string>(v_); }
  template <class T>  // bool, uint8_t, int16_t, int32_t, double, Date
  const T& As() const {
    return std::get<T>(v_);
  }

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct NullTag {
    bool operator==(const NullTag&) const = default;
  };
  struct MissingTag {
    bool operator==(const MissingTag&) const = default;
  };
  std::variant<std::monostate, NullTag, bool, uint8_t, int16_t, int32_t, double, Date, std::string,
               std::shared_ptr<Object>, MissingTag>
      v_;
};

QUILLON_EXPORT bool operator==(const Variant& a, const Variant& b);

enum class CallKind { Method, PropertyGet, PropertyPut };

struct ClassInfo;

// Base of every creatable class.
class QUILLON_EXPORT Object : public std::enable_shared_from_this<Object> {
 public:
  virtual ~Object() = default;

  // Calls a member by name (letter case ignored). `args` are in declaration order; by-reference
  // arguments receive the values the member left in them. Raises 438 for an unknown member
  // and 450 for a wrong number of arguments.
  Variant Invoke(std::string_view member, CallKind kind, std::vector<Variant>& args);
  Variant Invoke(std::string_view member, CallKind kind = CallKind::Method) {
    std::vector<Variant> none;
    return Invoke(member, kind, none);
  }

  // The class name without the library prefix ("address", "cMD5", ...).
  std::string_view ClassName() const;

  // The dispatch description of the object's class.
  virtual const ClassInfo& Class() const = 0;
};

// Creates an object by its programmatic name ("quillon.address", "Scripting.Dictionary",
// ...; letter case ignored). Raises 429 for a name no class is registered under.
QUILLON_EXPORT std::shared_ptr<Object> CreateObject(std::string_view progId);

// The names every class is registered under, in sorted order.
QUILLON_EXPORT std::vector<std::string> RegisteredProgIds();

// One request of a host that serves many requests on the same threads. The calling thread's
// context (connection string, text set, caller address, debug switches, the dictionaries
// handed to it) keeps what a request set until it is set again; a scope resets it to its
// initial values when it begins and again when it ends, so that nothing of one request is
// seen by the next. Create it on the thread that serves the request, before the request's
// first object, and do not nest scopes.
class QUILLON_EXPORT RequestScope {
 public:
  RequestScope();
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

  // Resets the calling thread's context to its initial values.
  static void ResetThreadContext() noexcept;
};

}  // namespace quillon
