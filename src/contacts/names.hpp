// Private header: the name forms of `address` (salutation, known-as name, label name) built
// from the templates in app_profile, and the text rules behind initials and first words. The
// members themselves are declared in contacts/address.hpp and defined in names.cpp.
#pragma once

#include <string>
#include <string_view>

namespace quillon::names {

// One templated name form: the app_profile entry it is read from (section "LabelName") and
// the template used when there is no usable row.
struct NameForm {
  const char* entry;
  const char* defaultTemplate;
  bool firstForename;  // "<Forename1>" is replaced (known-as only)
};

inline constexpr NameForm kSalutation{"Salutation", "<Title> <Surname>", false};
inline constexpr NameForm kKnownAs{"KnownAs", "<Forename1>", true};
inline constexpr NameForm kLabel{"Label", "<Title> <Surname>", false};

// The query that reads a form's template.
std::string TemplateQuery(const NameForm& form);

// The longest text (in bytes) a name form may grow to while its tokens are replaced. A token
// inside a replacement value is replaced again by a later step, so without a bound the text
// could grow to the product of the arguments' lengths.
inline constexpr size_t kMaxNameBytes = 1 << 20;

// Replaces every `token` in `text`, left to right; error 5 when the result would be longer
// than kMaxNameBytes.
std::string ReplaceToken(std::string_view text, std::string_view token, std::string_view value);

// Replaces "<Title>", "<Surname>", "<Forenames>", "<Honours>", "<Initials>" in this order,
// each over the result of the one before (case-sensitive, left to right).
std::string ReplaceNameTokens(std::string_view tmpl, std::string_view title, std::string_view surname,
                              std::string_view forenames, std::string_view honours, std::string_view initials);

// Initials of a name: its first character, then each space, full stop or hyphen with the
// character after it; the whole upper-cased once a separator was seen. Error 6 above 32,767
// characters (positions are counted in 16 bits).
std::string Initials(std::string_view name);

// The text up to the first space, trimmed of spaces; the whole text when it has no space.
std::string FirstWord(std::string_view text);

// Removes leading and trailing U+0020 only.
std::string TrimSpaces(std::string_view text);

}  // namespace quillon::names
