// Name forms of `address`: the templated salutation, known-as and label names, initials and
// first words. The templates are read afresh on every call, so a site's change takes effect
// at once.
#include "contacts/names.hpp"

#include <algorithm>

#include "contacts/address.hpp"
#include "data/data_helpers.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"

namespace quillon {
namespace names {

// Turns a person's name parts into display text by filling the tokens of a template. The three
// name members differ only in the NameForm they hand to TemplatedName, which selects the
// connection, reads the template or takes the form's default, replaces the tokens and trims the
// ends. The connection must be set before the template is read, and the known-as form must use the
// whole forenames before GetFirstWord shortens them. GetInitials and GetFirstWord work on their
// argument alone, without the database.
std::string TemplateQuery(const NameForm& form) {
  return std::string("SELECT value FROM app_profile WHERE section = 'LabelName' AND entry = '") + form.entry + "'";
}

std::string ReplaceToken(std::string_view text, std::string_view token, std::string_view value) {
  size_t count = 0;
  // Advancing by the token's length counts occurrences that do not overlap; it also means the
  // token must not be empty, or the loop would never end.
  for (size_t p = text.find(token); p != std::string_view::npos; p = text.find(token, p + token.size())) ++count;
  // Dividing the room left by the count avoids a product that could overflow, and the min keeps
  // the subtraction from wrapping when the text is already over the limit. For example, 1,000
  // copies of "<Surname>" take 9,000 bytes, which leaves room for 1,039 more bytes per token; a
  // 2,000-byte value adds 1,991 to each, so it throws before anything is built.
  if (count != 0 && value.size() > token.size() &&
      (value.size() - token.size()) > (kMaxNameBytes - std::min(text.size(), kMaxNameBytes)) / count) {
    throw Error(err::kInvalidCall,
                "The name form would grow beyond " + std::to_string(kMaxNameBytes) + " bytes while " +
                    std::string(token) + " is replaced",
                "quillon.address");
  }
  return text::Replace(text, token, value);
}

std::string ReplaceNameTokens(std::string_view tmpl, std::string_view title, std::string_view surname,
                              std::string_view forenames, std::string_view honours, std::string_view initials) {
  // The order shows in the result: a title holding "<Surname>" has it filled by the next step,
  // while a surname holding "<Title>" keeps it as text.
  std::string s = ReplaceToken(tmpl, "<Title>", title);
  s = ReplaceToken(s, "<Surname>", surname);
  s = ReplaceToken(s, "<Forenames>", forenames);
  s = ReplaceToken(s, "<Honours>", honours);
  return ReplaceToken(s, "<Initials>", initials);
}

std::string Initials(std::string_view name) {
  if (name.empty()) return {};
  const std::u32string s = text::Decode(name);
  if (s.size() > 32767) throw Error(err::kOverflow, {}, "quillon.address");
  std::u32string out(1, s[0]);
  bool separated = false;
  // Starts at 0 although the first character is already in the result, so a leading separator
  // counts too: " ann" gives two spaces and "A".
  for (size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    if (c == U' ' || c == U'.' || c == U'-') {
      out += c;
      // The copied character is not skipped, so a separator following another is handled again: "a
      // b" with two spaces gives "A   B" with three. A trailing separator has nothing after it to
      // copy.
      if (i + 1 < s.size()) out += s[i + 1];
      separated = true;
    }
  }
  // Upper-casing the whole result after each separator comes to upper-casing it once.
  std::string result = text::Encode(out);
  return separated ? text::UCase(result) : result;
}

std::string FirstWord(std::string_view text) {
  const size_t space = text.find(' ');
  if (space == std::string_view::npos) return std::string(text);
  // A leading space makes the first word empty: " leading" is cut to " " and trimmed to "".
  return TrimSpaces(text.substr(0, space + 1));
}

std::string TrimSpaces(std::string_view text) {
  const size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  const size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace names

namespace {

// A templated name form. The known-as form also cuts the caller's Forenames to its first
// word, through GetFirstWord, after "<Forenames>" received the whole forenames.
Variant TemplatedName(address& self, const names::NameForm& form, std::string& Title, std::string& Surname,
                      std::string& Forenames, std::string& Honour, std::string& Initials,
                      std::string& connectionString) {
  ThreadContext::UseConnectionString(connectionString);
  const Variant stored = GetSingleValue(names::TemplateQuery(form));
  // No row or a blank value reads as false, whose text is "False"; so does a stored "False".
  std::string tmpl = stored.ToString();
  if (tmpl == "False") tmpl = form.defaultTemplate;
  std::string name = names::ReplaceNameTokens(tmpl, Title, Surname, Forenames, Honour, Initials);
  if (form.firstForename) {
    // GetFirstWord shortens its argument in place, so the result is copied back and the caller's
    // "John Paul" becomes "John".
    Variant word(Forenames);
    const std::string first = self.GetFirstWord(word);
    Forenames = word.ToString();
    name = names::ReplaceToken(name, "<Forename1>", first);
  }
  // Only the ends are trimmed; an empty value in the middle of a template leaves both of its
  // spaces, as in "Mr  Smith".
  return Variant(names::TrimSpaces(name));
}

}  // namespace

Variant address::GetInitials(std::string& sInput) { return Variant(names::Initials(sInput)); }

Variant address::GetSalutationName(std::string& Title, std::string& Surname, std::string& Forenames,
                                   std::string& Honour, std::string& Initials, std::string& connectionString) {
  return TemplatedName(*this, names::kSalutation, Title, Surname, Forenames, Honour, Initials, connectionString);
}

// Forenames comes back shortened, so a caller that needs them whole must use them first, as
// AddIndividual does for its forenames column.
Variant address::GetKnownAsName(std::string& Title, std::string& Surname, std::string& Forenames, std::string& Honour,
                                std::string& Initials, std::string& connectionString) {
  return TemplatedName(*this, names::kKnownAs, Title, Surname, Forenames, Honour, Initials, connectionString);
}

Variant address::GetLabelName(std::string& Title, std::string& Surname, std::string& Forenames, std::string& Honour,
                              std::string& Initials, std::string& connectionString) {
  return TemplatedName(*this, names::kLabel, Title, Surname, Forenames, Honour, Initials, connectionString);
}

std::string address::GetFirstWord(Variant& sWord) {
  const std::string current = (sWord.IsNull() || sWord.IsEmpty()) ? std::string() : sWord.ToString();
  if (current.empty()) {
    // Null, Empty and "" all leave the caller with an empty string.
    sWord = Variant(std::string());
  } else if (current.find(' ') != std::string::npos) {
    // Assigned only when there is a space to cut at, so a number such as 42 keeps its type.
    sWord = Variant(names::FirstWord(current));
  }
  return sWord.ToString();
}

namespace {
const AddressMemberGroup kNameMembers([](ClassBuilder<address>& b) {
  b.Method("GetInitials", &address::GetInitials, "sInput")
      .Doc("The initials of a list of forenames.")
      .Method("GetSalutationName", &address::GetSalutationName, Opt("Title"), Opt("Surname"), Opt("Forenames"),
              Opt("Honour"), Opt("Initials"), Opt("connectionString"))
      .Doc("The salutation (\"Dear ...\") of a person, by the text set's rules.")
      .Method("GetKnownAsName", &address::GetKnownAsName, Opt("Title"), Opt("Surname"), Opt("Forenames"), Opt("Honour"),
              Opt("Initials"), Opt("connectionString"))
      .Doc("The name a person is known by, by the text set's rules.")
      .Method("GetLabelName", &address::GetLabelName, Opt("Title"), Opt("Surname"), Opt("Forenames"), Opt("Honour"),
              Opt("Initials"), Opt("connectionString"))
      .Doc("The name of a person as an address label shows it.")
      .Method("GetFirstWord", &address::GetFirstWord, "sWord")
      .Doc("The first word of a text.");
});
}  // namespace

}  // namespace quillon
