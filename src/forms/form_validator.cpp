// FormValidator: registration of a form's fixed fields, their storage and the check of a post.
#include "forms/form_validator.hpp"

#include <string_view>
#include <unordered_map>

#include "core/html.hpp"
#include "core/raise.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "data/data_helpers.hpp"
#include "data/statement.hpp"
#include "db/database.hpp"
#include "db/shared_writes.hpp"
#include "forms/guid_generator.hpp"
#include "platform/regex.hpp"
#include "platform/scripting_context.hpp"

namespace quillon {

namespace {

// Records what a form's fixed fields must post back, stores that, and later compares it with the
// actual post. Rendering calls funnel through Register into pairs_, and Commit turns pairs_,
// sFormGuid and level_ into INSERT statements. IsValid reads the stored pairs from the database
// and not from pairs_, so a new object in the posting request can do the check. Securita has to
// run before Commit and before IsValid, and OnStartPage before an IsValid that really checks. The
// connection string lives in the thread's context, not in the object.
constexpr std::string_view kSource = "quillon.FormValidator";
constexpr size_t kNameWidth = 255;    // FormValidatorData.Name
constexpr size_t kValueWidth = 8000;  // FormValidatorData.Value
constexpr size_t kMaxPairs = 32767;   // the pair count is a 16-bit integer

// "########-####-####-####-############" with every "#" a "[0-9,A-F]".
std::string GuidPattern() {
  std::string p;
  // Every template character other than # is a hyphen, so the other branch can append a literal
  // one. The result is 32 character classes and four hyphens, matching 36 characters.
  for (char c : std::string_view("########-####-####-####-############")) p += c == '#' ? "[0-9,A-F]" : "-";
  return p;
}

// "<quoted>" for an SQL text literal, refusing a NUL, which no literal can carry.
std::string Literal(std::string_view value, std::string_view what) {
  sql::RefuseNul(value, std::string("FormValidator.Commit: the ") + std::string(what), {}, kSource);
  return "'" + SqlQuote(value) + "'";
}

}  // namespace

bool IsFormGuidText(std::string_view text) {
  // The pattern is built on the first call and then shared by all threads, since the language
  // makes the initialisation of a local static thread-safe.
  static const std::string pattern = GuidPattern();
  return platform::RegexTest(pattern, text, {.ignoreCase = false});
}

// The search text starts with a blank, so looking for name does not stop at data-name. The search
// is case-sensitive and the first hit wins. For <input name='Town'> the hit is at 6, the six
// characters of the search text lead to 12, the quote is skipped to 13, and the apostrophe at 17
// ends the value Town.
std::string GetTagAttribute(std::string_view tag, std::string_view name) {
  const std::string needle = " " + std::string(name) + "=";
  const size_t at = tag.find(needle);
  if (at == std::string_view::npos)
    Raise(err::kInvalidCall, "The tag has no attribute " + std::string(name) + "='...'.", kSource);
  // One opening quote character is skipped, whatever it is.
  size_t start = at + needle.size();
  if (start < tag.size()) {
    // A quote character of several bytes is skipped whole; a byte that starts no valid sequence
    // counts as one.
    const size_t n = text::SequenceAt(tag, start, nullptr);
    start += n == 0 ? 1 : n;
  }
  // The value ends at the first apostrophe not directly preceded by a backslash; one right
  // at the start closes an empty value.
  for (size_t i = start; i < tag.size(); ++i) {
    // The test for i == start comes first so that the character before the value is not taken for
    // an escaping backslash. Backslashes inside the value stay in the returned text.
    if (tag[i] == '\'' && (i == start || tag[i - 1] != '\\')) return std::string(tag.substr(start, i - start));
  }
  Raise(err::kInvalidCall,
        "The value of attribute " + std::string(name) +
            " has no closing apostrophe; the tag must quote it with apostrophes.",
        kSource);
}

FormValidator::FormValidator() { Class_Initialize(); }

// Both checks and the call for Request come before the members are assigned, so a failed call
// leaves an earlier context and request in place.
void FormValidator::OnStartPage(std::shared_ptr<Object>& PassedScriptingContext) {
  if (!PassedScriptingContext) Raise(err::kObjectRequired, "OnStartPage needs the page's scripting context.", kSource);
  std::shared_ptr<Object> request = PassedScriptingContext->Invoke("Request", CallKind::PropertyGet).ToObject();
  if (!request) Raise(err::kObjectRequired, "The scripting context has no Request object.", kSource);
  context_ = PassedScriptingContext;
  request_ = std::move(request);
}

// The companion sets must be cleared together with pairs_. A name left in companions_ would make
// Control treat the new form's first unticked box as a later one and leave out its empty pair.
void FormValidator::Class_Initialize() {
  pairs_.clear();
  pairs_.reserve(16);  // a form's usual fields, without regrowing the list as they register
  companions_.clear();
  placeholders_.clear();
  sFormGuid = NewGuidString("{}");
  bAcceptNoSecurita = false;
}

// The setting belongs to the thread, so it also applies to other validators used on it. A missing
// argument clears it.
void FormValidator::Connection(const Variant& sConnectionString) {
  ThreadContext::Current().ConnectionString =
      sConnectionString.IsMissing() ? std::string() : sConnectionString.ToString();
}

void FormValidator::Securita(const Variant& iSecuritaLocal) {
  // A level that is no number would otherwise leave the level at 0, which turns the check off.
  if (iSecuritaLocal.IsMissing() || !iSecuritaLocal.IsNumeric())
    Raise(err::kTypeMismatch, "Securita needs a number; the security level is unchanged.", kSource);
  level_ = iSecuritaLocal.ToLong();
}

// The page must carry the GUID that Commit stores, so Class_Initialize must not run between this
// call and Commit.
std::string FormValidator::FormGuid() {
  return "<input type=\"hidden\" name=\"FormGuid\" value=\"" + HtmlEncode(sFormGuid) + "\"/>";
}

// The limit is tested before the pair is added: with 32766 pairs one more fits, with 32767 the
// call fails and the list is unchanged. Equal names, and even equal pairs, are kept on purpose,
// because IsValid treats several values of one name as a group.
void FormValidator::Register(std::string_view name, std::string_view value) {
  if (pairs_.size() >= kMaxPairs) Raise(err::kOverflow, "A form holds at most 32767 registered fields.", kSource);
  pairs_.emplace_back(text::Left(name, kNameWidth), text::Left(value, kValueWidth));
}

void FormValidator::Readonly(const std::string& sName, const std::string& sValue, bool bReadonlyQuery) {
  if (bReadonlyQuery) Register(sName, sValue);
}

// Only one pair goes, so when equal pairs were registered the others still count towards their
// group. The remaining pairs keep their order.
void FormValidator::Remove(const std::string& sName, const std::string& sValue) {
  for (auto it = pairs_.begin(); it != pairs_.end(); ++it) {
    if (it->first == sName && it->second == sValue) {
      pairs_.erase(it);
      return;
    }
  }
}

std::string FormValidator::Hidden(const std::string& sName, const std::string& sId, const std::string& sValue) {
  std::string out;
  // The fixed markup takes 45 characters, so 48 covers it; a value that grows when encoded may
  // still cause the text to be moved.
  out.reserve(48 + sName.size() + sId.size() + sValue.size());
  AppendHidden(out, sName, sId, sValue);
  return out;
}

void FormValidator::AppendHidden(std::string& out, std::string_view sName, std::string_view sId,
                                 const std::string& sValue) {
  // Registering comes first so that, when the pair limit is reached, the error leaves the caller's
  // text without a half-written or unregistered field.
  Register(sName, sValue);
  out.append("<input type=\"hidden\" name=\"").append(sName).append("\" id=\"").append(sId).append("\" value=\"");
  AppendHtmlEncoded(out, sValue);
  out.append("\"/>");
}

// Editable controls register nothing, as the user may change them. A kind other than the four
// yields an empty text and registers nothing. sStyle and sAdditional go in as ready attribute
// text, so the caller supplies them as valid markup.
std::string FormValidator::Control(const std::string& sType, const std::string& sName, const std::string& sId,
                                   const std::string& sStyle, const Variant& sValue, bool bReadonlyQuery, bool bChecked,
                                   const std::string& sAdditional) {
  const std::string type = text::LCase(sType);
  const bool text = type == "text", area = type == "textarea", radio = type == "radio", box = type == "checkbox";
  if (!text && !area && !radio && !box) return {};

  // A text value is read where it is; only other kinds are converted.
  std::string converted;
  // Null and missing values stay the empty text. The converted text is declared outside the
  // condition because value may refer to it until the method ends.
  if (sValue.type() != VarType::String && !sValue.IsMissing() && !sValue.IsNull()) converted = sValue.ToString();
  const std::string& value = sValue.type() == VarType::String ? sValue.AsString() : converted;
  const std::string encoded = HtmlEncode(value);
  std::string_view extra, tick;
  std::string companion;
  if (bReadonlyQuery) {
    if (text || area) {
      // Browsers do post read-only text fields, unlike disabled ones, so the field's own name can
      // be registered and no companion is needed.
      extra = " readonly ";
      Register(sName, value);
    } else {
      extra = " disabled ";
      if (bChecked) tick = " checked ";
      // The companion needs the exact lower-case type. Browsers post no disabled control, so
      // it carries the ticked value; an unticked one registers the companion's absence, so
      // that a post claiming it ticked is refused.
      if (sType == "radio" || sType == "checkbox") {
        const std::string field = sName + (sType == "radio" ? "_radio" : "_checkbox");
        if (bChecked) {
          // An unticked box rendered earlier may have left an empty pair. For Colour with Blue
          // unticked and then Red ticked, (Colour_radio, "") is replaced by (Colour_radio, "Red").
          // If both stayed, IsValid would expect two parts where the browser posts one.
          if (placeholders_.erase(field) > 0) Remove(field, "");
          // This keeps later unticked boxes of the same name from adding an empty pair beside the
          // ticked value.
          companions_.insert(field);
          Register(field, value);
          companion = "<input type=\"hidden\" name=\"" + field + "\" value=\"" + encoded + "\"/>";
        } else if (companions_.insert(field).second) {
          // The first box of the name, unticked: its companion must stay absent.
          Register(field, "");
          // Three unticked boxes of one name thus give a single empty pair, and the name noted
          // here lets a ticked one replace it.
          placeholders_.insert(field);
        }
      }
    }
  }

  std::string out;
  out.reserve(96 + sName.size() + sId.size() + sStyle.size() + encoded.size() + sAdditional.size() + companion.size());
  if (area) {
    out.append("<textarea name=\"").append(sName).append("\" id=\"").append(sId).append("\" ").append(sStyle);
    out.append(extra).append(" ").append(sAdditional).append(">").append(encoded).append("</textarea>");
    // The companion can be left out here, as it is filled only for radio buttons and check boxes.
    return out;
  }
  out.append(text    ? "<input type=\"text\" name=\""
             : radio ? "<input type=\"radio\" name=\""
                     : "<input type=\"checkbox\" name=\"");
  out.append(sName).append("\" id=\"").append(sId).append("\" ").append(sStyle).append(extra);
  out.append(" value=\"").append(encoded).append("\" ");
  if (!text) out.append(tick).append(" ");
  out.append(sAdditional).append("/>").append(companion);
  return out;
}

// Both attributes are read before anything is registered, so a tag lacking either one fails
// without leaving a pair.
void FormValidator::ReadOnlyForHidden(const std::string& sControl) {
  std::string name = GetTagAttribute(sControl, "name");
  std::string value = GetTagAttribute(sControl, "value");
  Register(name, value);
}

// The form's own row goes first, then one row per pair in the order of registration. pairs_ is not
// emptied, so a second call builds the same inserts again; call it once per GUID.
void FormValidator::Commit() {
  // Every text is checked before the first statement runs.
  const std::string guid = Literal(sFormGuid, "form's GUID");
  const std::string head = "INSERT INTO FormValidator (FormGuid, Securita, InsertedDateTime) VALUES (" + guid + ", " +
                           std::to_string(level_) + ", GETDATE()) ";
  std::vector<std::string> rows;
  rows.reserve(pairs_.size() + 1);
  rows.push_back(head);
  for (const auto& [name, value] : pairs_) {
    std::string sql = "INSERT INTO FormValidatorData (FormGuid, Name, Value, InsertedDateTime) VALUES (";
    sql.append(guid).append(", ").append(Literal(name, "field name"));
    sql.append(", ").append(Literal(value, "value of field " + name)).append(", GETDATE()) ");
    rows.push_back(std::move(sql));
  }
  // The lock's name holds at most 255 UTF-16 units: 100 characters of the GUID text are enough.
  db::RunAllOrNone(ThreadContext::Current().ConnectionString, "FormValidator:" + text::Left(sFormGuid, 100), rows);
}

// The library's own request class is asked directly, and another host's object by method name.
// Null, empty and missing results all become the empty text, which is what the empty pair of an
// unticked box is compared with.
std::string FormValidator::Posted(const std::string& name) {
  if (auto* request = dynamic_cast<platform::ScriptingRequest*>(request_.get())) return request->Form(name);
  std::vector<Variant> args{Variant(name)};
  Variant v = request_->Invoke("Form", CallKind::Method, args);
  return v.IsNull() || v.IsEmpty() || v.IsMissing() ? std::string() : v.ToString();
}

// The level test comes first, so an unchecked form needs neither a Request nor a database. sName
// changes only when the answer is false.
bool FormValidator::IsValid(Variant& sName) {
  if (level_ == 0 && !bAcceptNoSecurita) return true;
  if (!request_) Raise(err::kObjectRequired, "IsValid needs the page's Request: OnStartPage was not called.", kSource);
  // The field name is read before sName is reused for the reason. A caller reusing the variable
  // after a failure must reset it, or the old reason is read as a field name.
  const std::string only = sName.IsMissing() || sName.IsNull() ? std::string() : sName.ToString();

  sFormGuid = Posted("FormGuid");
  if (!IsFormGuidText(sFormGuid)) {
    sName = Variant("Invalid FormGuid");
    return false;
  }

  // Commit stores no GUID holding a NUL, and no SQL literal carries one.
  if (sFormGuid.find('\0') != std::string::npos) {
    sName = Variant("FormGuid Not Found");
    return false;
  }
  sql::RefuseNul(only, "IsValid: the field name", {}, kSource);

  auto c = db::Open(ThreadContext::Current().ConnectionString);
  {
    // GUID and level must match the same row, so a form stored at level 2 and checked at level 3
    // is reported as not found.
    auto r = c->Execute("SELECT COUNT('X') AS FormFoundCount FROM FormValidator fv WHERE fv.FormGuid = '" +
                        SqlQuote(sFormGuid) + "' AND fv.Securita = " + std::to_string(level_) + " ");
    const bool found = r && !r->Eof() && r->Field("FormFoundCount").ToLong() > 0;
    if (r) r->Close();
    if (!found) {
      c->Close();
      sName = Variant("FormGuid Not Found");
      return false;
    }
  }

  // The stored pairs grouped by exact name, in the order the query gives them. The grouping is
  // done here rather than trusted to the order of the rows and their NameCount, which a
  // case-insensitive collation would merge and interleave.
  struct Group {
    std::string name;
    std::vector<std::string> values;
  };
  std::vector<Group> groups;
  {
    std::unordered_map<std::string, size_t> index;
    std::string sql =
        "SELECT fvd.Name, fvd.Value, (SELECT COUNT('X') FROM FormValidatorData fvd2 WHERE fvd2.FormGuid = "
        "fvd.FormGuid AND fvd2.Name IN (SELECT fvd3.Name FROM FormValidatorData fvd3 WHERE fvd3.FormGuid = "
        "fvd.FormGuid AND fvd3.Name = fvd.Name)) AS NameCount FROM FormValidatorData fvd WHERE fvd.FormGuid = '" +
        SqlQuote(sFormGuid) + "' ";
    if (!only.empty()) sql += "AND fvd.Name = '" + SqlQuote(only) + "' ";
    sql += "ORDER BY fvd.Name ASC ";
    auto r = c->Execute(sql);
    for (; r && !r->Eof(); r->MoveNext()) {
      const Variant n = r->Field(0), v = r->Field(1);
      std::string name = n.IsNull() ? std::string() : n.ToString();
      std::string value = v.IsNull() ? std::string() : v.ToString();
      // The index stored is the position the new group is about to take. Rows Town, TOWN, Town
      // therefore give Town with two values and TOWN with one, even though they are interleaved.
      auto [it, added] = index.try_emplace(name, groups.size());
      if (added) groups.push_back({std::move(name), {}});
      groups[it->second].values.push_back(std::move(value));
    }
    if (r) r->Close();
  }
  c->Close();

  for (const Group& g : groups) {
    const std::string posted = Posted(g.name);
    const size_t count = g.values.size();
    if (count == 1) {
      // A single value must match exactly, blanks and letter case included; only the parts of a
      // group are trimmed.
      if (g.values[0] == posted) continue;
      sName = Variant(g.name + "  (single)");
      return false;
    }
    // A group (check boxes or radio buttons of one name): the posted text holds one part per
    // stored value, in any order; a part missing or added fails as a changed one does.
    std::unordered_map<std::string_view, size_t> parts;
    size_t partCount = 0;
    // The text "1, 2" gives the parts 1 and 2, and an empty text gives one empty part. The keys in
    // parts point into posted, which must therefore stay unchanged while they are in use.
    for (size_t from = 0;;) {
      const size_t comma = posted.find(',', from);
      const std::string_view part(posted.data() + from, (comma == std::string::npos ? posted.size() : comma) - from);
      ++parts[text::Trim(part)];
      ++partCount;
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    size_t matched = 0;
    for (const std::string& value : g.values) {
      auto it = parts.find(value);
      if (it != parts.end() && it->second > 0) {
        // Each posted part can satisfy only one stored value. With A and A stored and "A, B"
        // posted, the second A finds no part left, so matched is 1.
        --it->second;
        ++matched;
      }
    }
    // Both tests are needed: matched alone would let an additional part through, and partCount
    // alone a changed one.
    if (matched != count || partCount != count) {
      // Surplus parts are reported by their number, otherwise the matches are. Three parts against
      // two stored values give Found:3 Amount:2, while "A, B" against A and A gives Found:1
      // Amount:2.
      const size_t found = partCount > count ? partCount : matched;
      sName = Variant(g.name + " (multi - Found:" + std::to_string(found) + " Amount:" + std::to_string(count) + " )");
      return false;
    }
  }
  return true;
}

// DATEDIFF counts midnights passed, not hours, and is negative for past rows. On the 12th a form
// stored on the 10th gives -2 and goes, while one stored on the 11th gives -1 and stays, whatever
// the time of day.
void FormValidator::ClearData() {
  // Both or neither: a form left without its pairs would accept any post.
  db::RunAllOrNone(ThreadContext::Current().ConnectionString, "FormValidator:ClearData",
                   {"DELETE FROM FormValidatorData WHERE DATEDIFF(d,GETDATE(),InsertedDateTime) <= -2 ",
                    "DELETE FROM FormValidator WHERE DATEDIFF(d,GETDATE(),InsertedDateTime) <= -2 "});
}

const ClassInfo& FormValidator::Class() const {
  // The table is built once, on the first call. Its optional values repeat the defaults in the
  // class declaration, so the two must change together. The empty default of IsValid's sName makes
  // a call without arguments check every stored field.
  static const ClassInfo info =
      ClassBuilder<FormValidator>("FormValidator")
          .Field("sFormGuid", &FormValidator::sFormGuid)
          .Doc("The form's GUID (36 characters, no braces); IsValid sets it to the posted FormGuid.")
          .Field("bAcceptNoSecurita", &FormValidator::bAcceptNoSecurita)
          .Doc("True lets IsValid check forms of security level 0 (otherwise they pass unchecked).")
          .Method("OnStartPage", &FormValidator::OnStartPage, "PassedScriptingContext")
          .Doc("Keeps the page's scripting context (Host.ScriptingContext) and its Request.")
          .Method("Class_Initialize", &FormValidator::Class_Initialize)
          .Doc("Starts a new form: no fields, a new GUID, bAcceptNoSecurita False; the security level stays.")
          .Method("Connection", &FormValidator::Connection, "sConnectionString")
          .Doc("Sets the thread's connection string to the text of the argument, also when empty.")
          .Method("Securita", &FormValidator::Securita, "iSecuritaLocal")
          .Doc("Sets the security level the form is stored and checked with; a value that is no number is error 13.")
          .Method("FormGuid", &FormValidator::FormGuid)
          .Doc("The hidden FormGuid input carrying sFormGuid, HTML-encoded.")
          .Method("Readonly", &FormValidator::Readonly, "sName", "sValue", Opt("bReadonlyQuery", true))
          .Doc("Registers a field's expected value (name cut to 255, value to 8000 characters) when bReadonlyQuery.")
          .Method("Remove", &FormValidator::Remove, "sName", "sValue")
          .Doc("Removes the first registered pair equal to (sName, sValue), if any.")
          .Method("Hidden", &FormValidator::Hidden, "sName", "sId", "sValue")
          .Doc("Registers a hidden field and returns its input, the value HTML-encoded.")
          .Method("Control", &FormValidator::Control, "sType", "sName", "sId", "sStyle", "sValue", "bReadonlyQuery",
                  Opt("bChecked", false), Opt("sAdditional", std::string()))
          .Doc("A text, textarea, radio or checkbox input; read-only ones register what the post must carry.")
          .Method("ReadOnlyForHidden", &FormValidator::ReadOnlyForHidden, "sControl")
          .Doc("Registers the name and value attributes (apostrophe-quoted) of a tag the page rendered.")
          .Method("Commit", &FormValidator::Commit)
          .Doc("Stores the form's GUID, security level and registered fields, all in one transaction.")
          .Method("IsValid", &FormValidator::IsValid, Opt("sName", std::string()))
          .Doc("Checks the post against the stored form; False puts the reason into sName.")
          .Method("ClearData", &FormValidator::ClearData)
          .Doc("Deletes stored forms inserted two or more calendar days ago.")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.FormValidator", FormValidator);

}  // namespace quillon
