// quillon::Error and the platform's usual descriptions for the numbers the library raises.
#include <quillon/quillon.hpp>

namespace quillon {

std::string Error::DefaultDescription(int32_t number) {
  switch (number) {
    case 0: return "";
    case 5: return "Invalid procedure call or argument";
    case 6: return "Overflow";
    case 7: return "Out of memory";
    case 9: return "Subscript out of range";
    case 11: return "Division by zero";
    case 13: return "Type mismatch";
    case 28: return "Out of stack space";
    case 53: return "File not found";
    case 91: return "Object variable or With block variable not set";
    case 94: return "Invalid use of Null";
    case 424: return "Object required";
    case 429: return "ActiveX component can't create object";
    case 438: return "Object doesn't support this property or method";
    case 448: return "Named argument not found";
    case 449: return "Argument not optional";
    case 450: return "Wrong number of arguments or invalid property assignment";
    case 457: return "This key is already associated with an element of this collection";
    case err::kDatabase: return "Database error";
    case err::kNotSupported: return "SQL construct not supported by the embedded database";
    default: return "Application-defined or object-defined error";
  }
}

Error::Error(int32_t number, std::string description, std::string source)
    : number_(number), description_(std::move(description)), source_(std::move(source)) {
  if (description_.empty()) description_ = DefaultDescription(number_);
  if (source_.empty()) source_ = "quillon";
  what_ = std::to_string(number_) + ": " + description_;
}

}  // namespace quillon
