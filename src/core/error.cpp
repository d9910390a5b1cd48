// quillon::Error, the platform's usual descriptions for the numbers the library raises, and
// the factory every error of the library goes through.
#include "core/raise.hpp"

#include <cassert>
#include <new>

namespace quillon {

// Numbers without a case of their own get the application-defined text, so only 0 yields an empty
// string.
std::string Error::DefaultDescription(int32_t number) {
  switch (number) {
    case 0:
      return "";
    case err::kInvalidCall:
      return "Invalid procedure call or argument";
    case err::kOverflow:
      return "Overflow";
    case err::kOutOfMemory:
      return "Out of memory";
    case err::kSubscript:
      return "Subscript out of range";
    case 11:
      return "Division by zero";
    case err::kTypeMismatch:
      return "Type mismatch";
    case 28:
      return "Out of stack space";
    case 53:
      return "File not found";
    case 91:
      return "Object variable or With block variable not set";
    case err::kInvalidNull:
      return "Invalid use of Null";
    case err::kObjectRequired:
      return "Object required";
    case err::kCannotCreate:
      return "ActiveX component can't create object";
    case err::kNoMember:
      return "Object doesn't support this property or method";
    case 448:
      return "Named argument not found";
    case err::kArgNotOptional:
      return "Argument not optional";
    case err::kArgCount:
      return "Wrong number of arguments or invalid property assignment";
    case err::kDuplicateKey:
      return "This key is already associated with an element of this collection";
    case err::kDatabase:
      return "Database error";
    case err::kNotSupported:
      return "SQL construct not supported by the embedded database";
    case err::kDocument:
      return "Word processor error";
    default:
      return "Application-defined or object-defined error";
  }
}

// Empty arguments are filled in here, so callers may leave out either text. The description must
// be settled before what_ is built from it: number 11 with two empty texts gives what_ "11:
// Division by zero" and source "quillon".
Error::Error(int32_t number, std::string description, std::string source)
    : number_(number), description_(std::move(description)), source_(std::move(source)) {
  if (description_.empty()) description_ = DefaultDescription(number_);
  if (source_.empty()) source_ = "quillon";
  what_ = std::to_string(number_) + ": " + description_;
}

Error MakeError(int32_t number, std::string description, std::string_view source) {
  // With NDEBUG defined this check vanishes, and an empty source then becomes "quillon" in the
  // constructor.
  assert(!source.empty() && "every error names its source");
  return Error(number, std::move(description), std::string(source));
}

void Raise(int32_t number, std::string description, std::string_view source) {
  throw MakeError(number, std::move(description), source);
}

// Call this only while an exception is being handled: the bare throw picks up that exception again
// so the handlers can sort it by type, and with none active it ends the program through
// std::terminate. An exception that matches no handler passes on unchanged.
void RethrowAsError(std::string_view source) {
  try {
    throw;
  } catch (const Error&) {
    // The same error object travels on with its own number and source; the source argument is not
    // used.
    throw;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc derives from std::exception, so this handler has to stand before the general
    // one, or memory failures would be reported as kInternal.
    Raise(err::kOutOfMemory, source);
  } catch (const std::exception& e) {
    Raise(err::kInternal, std::string("Internal error: ") + e.what(), source);
  }
}

}  // namespace quillon
