// dedupe: builds and runs the duplicate search over member and the tables its columns name.
#include "merge/dedupe.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>
#include <vector>

#include "core/raise.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "data/data_helpers.hpp"
#include "data/statement.hpp"
#include "db/database.hpp"

namespace quillon {
namespace {

constexpr std::string_view kSource = "quillon.dedupe";

// Accepts ASCII letters, digits and underscores and refuses an empty text. A second full stop
// fails as well: in "a.b.c" the column part is "b.c".
bool IsNamePart(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// An optional minus sign, digits, and at most one full stop followed by digits.
bool IsNumber(std::string_view s) {
  // Starts after a leading minus sign if there is one. "-12.5" passes, while "-", ".5", "5.", "+5"
  // and "1e3" are refused.
  size_t i = s.empty() || s[0] != '-' ? 0 : 1;
  // Moves i past a run of digits and tells whether there was at least one.
  const auto digits = [&] {
    const size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    return i > from;
  };
  if (!digits()) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  // Anything left over, such as the blank in "12 ", makes the text no number.
  return i == s.size();
}

// Compares exactly, so the caller must pass the type in lower case.
template <size_t N>
bool OneOf(std::string_view type, const std::array<std::string_view, N>& types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}
constexpr std::array<std::string_view, 9> kNumberTypes{"int",     "smallint", "decimal", "float", "numeric",
                                                       "tinyint", "bit",      "image",   "real"};
constexpr std::array<std::string_view, 5> kTextTypes{"varchar", "char", "datetime", "nvarchar", "text"};

// The query's tables in order, each with its alias.
class Aliases {
 public:
  bool Has(std::string_view table) const { return Find(table) != entries_.end(); }
  // Looks the table up without checking that it is there, so call it only for a table that Has
  // confirms. The same holds for Remove.
  const std::string& Of(std::string_view table) const { return Find(table)->second; }
  void Add(std::string table, std::string alias) { entries_.emplace_back(std::move(table), std::move(alias)); }
  void Remove(std::string_view table) { entries_.erase(Find(table)); }
  const std::vector<std::pair<std::string, std::string>>& Entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>>::const_iterator Find(std::string_view table) const {
    return std::find_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.first == table; });
  }
  // A vector and not a map, because the order of the entries becomes the order of the joins, and a
  // join may refer only to aliases that come before it.
  std::vector<std::pair<std::string, std::string>> entries_;
};

// Relies on addColumns having accepted the key, so that there is a full stop to cut at:
// "individual.surname" gives "individual".
std::string TableOf(std::string_view key) { return std::string(key.substr(0, key.find('.'))); }

}  // namespace

// Checks the key before storing it because its two parts are later written into SQL as they stand.
// A refused key leaves the list unchanged.
void dedupe::addColumns(std::string& key, std::string& Item) {
  const size_t dot = key.find('.');
  if (dot == std::string::npos || !IsNamePart(std::string_view(key).substr(0, dot)) ||
      !IsNamePart(std::string_view(key).substr(dot + 1)))
    Raise(err::kInvalidCall,
          "addColumns: the key \"" + key +
              "\" must be a table name and a column name joined by \".\", each made of letters, digits and "
              "underscores",
          kSource);
  // Lower case lets BuildSearchSql compare table names exactly. It also makes "Member.Surname" and
  // "member.surname" the same key, so listing both fails as a duplicate.
  searchColumns_.Add(text::LCase(key), Variant(Item));
}

// Asks the database for the column's type, one query per call, and turns the value into the text
// that stands after the equals sign.
std::string dedupe::GetColumnDataType(const std::string& key, const std::string& value) {
  const size_t dot = key.find('.');
  const std::string table = key.substr(0, dot), column = key.substr(dot + 1);
  ThreadContext::UseConnectionString(DNSConnectionString);
  // The names go into this query unquoted by any helper, which depends on the check made in
  // addColumns. The answer is put in lower case for OneOf.
  const std::string type = text::LCase(GetSingleValue("SELECT data_type FROM information_schema.columns WHERE "
                                                      "table_name = '" +
                                                      table + "' AND column_name = '" + column + "'")
                                           .ToString());
  if (OneOf(type, kNumberTypes)) {
    if (value.empty()) return "NULL";
    if (!IsNumber(value))
      Raise(err::kInvalidCall,
            "search: the value of " + key + " must be a number (the column is " + type + "); \"" + value + "\" is not",
            kSource);
    // The number goes into the query exactly as it was given, which is why IsNumber has to match
    // the whole text.
    return value;
  }
  if (OneOf(type, kTextTypes)) {
    // A value containing a NUL character is refused before quoting. After that "O'Neill" becomes
    // 'O''Neill'.
    sql::RefuseNul(value, "search: the value of " + key, "", kSource);
    return "'" + SqlQuote(value) + "'";
  }
  return {};
}

// Works in three steps: gives each table an alias, adds the link tables a location needs, then
// writes the joins and the conditions. The aliases must be final before the joins are written,
// since both joins and conditions look them up.
std::string dedupe::BuildSearchSql() {
  const auto& columns = searchColumns_.Entries();
  // The number of columns is also the first free alias number: the listed tables use numbers below
  // k, and added links start at k.
  const size_t k = columns.size();
  Aliases aliases;
  for (size_t i = 0; i < k; ++i) {
    std::string table = TableOf(columns[i].first);
    // The alias takes the position of the table's first column. With individual.forename,
    // individual.surname and email.address listed, individual is a0 and email is a2. The member
    // table gets an entry too, but no join and no use of its alias.
    if (!aliases.Has(table)) aliases.Add(std::move(table), "a" + std::to_string(i));
  }

  // A location is reached through its owner's link table, which is brought in (before the
  // location, which moves to the end) when the columns name the owner but not its link. With
  // no owner and no link named, both links of the member's owner are brought in as outer joins.
  bool throughEitherOwner = false;
  if (aliases.Has("location")) {
    // Takes location out, adds the links and puts location back last, so that its ON clause can
    // name their aliases. With individual.surname and location.postcode, k is 2: individual stays
    // a0, individual_loc becomes a2 and location moves from a1 to a3.
    const auto bringIn = [&](std::initializer_list<const char*> links) {
      aliases.Remove("location");
      size_t n = k;
      for (const char* link : links) aliases.Add(link, "a" + std::to_string(n++));
      aliases.Add("location", "a" + std::to_string(n));
    };
    // The individual is tried first, so when both owners are named without a link, only
    // individual_loc is added.
    if (aliases.Has("individual") && !aliases.Has("individual_loc")) {
      bringIn({"individual_loc"});
    } else if (!aliases.Has("individual") && aliases.Has("organisation") && !aliases.Has("organisation_loc")) {
      bringIn({"organisation_loc"});
    } else if (!aliases.Has("individual_loc") && !aliases.Has("organisation_loc")) {
      bringIn({"individual_loc", "organisation_loc"});
      throughEitherOwner = true;
    }
  }

  // Neither owner is named when both links are brought in, so only links can be outer joins.
  const char* const linkJoin = throughEitherOwner ? " LEFT JOIN " : " INNER JOIN ";
  std::string joins;
  for (const auto& [table, a] : aliases.Entries()) {
    if (table == "organisation" || table == "organisation_loc") {
      joins += (table == "organisation" ? " INNER JOIN " : linkJoin) + table + " " + a + " ON " + a +
               ".organisation_ref = member.organisation_ref";
    } else if (table == "individual" || table == "individual_loc") {
      joins += (table == "individual" ? " INNER JOIN " : linkJoin) + table + " " + a + " ON " + a +
               ".individual_ref = member.individual_ref";
    } else if (table == "location") {
      const bool org = aliases.Has("organisation_loc"), ind = aliases.Has("individual_loc");
      if (org && ind) {
        // One location, through whichever link reaches it.
        joins += " INNER JOIN location " + a + " ON (" + a + ".location_ref = " + aliases.Of("organisation_loc") +
                 ".location_ref OR " + a + ".location_ref = " + aliases.Of("individual_loc") + ".location_ref)";
      } else {
        joins += " INNER JOIN location " + a + " ON " + a +
                 ".location_ref = " + aliases.Of(org ? "organisation_loc" : "individual_loc") + ".location_ref";
      }
    } else if (table == "email") {
      joins += " INNER JOIN email " + a + " ON " + a +
               ".individual_ref = member.individual_ref INNER JOIN lookup e ON " + "e.lookup_ref = " + a +
               ".type AND e.lookup_code not like 'WWW%'";
    }
  }
  std::string conditions;
  for (const auto& [key, value] : columns) {
    const std::string table = TableOf(key);
    const std::string v = GetColumnDataType(key, value.ToString());
    // The rest of the key still begins with its full stop, so for individual as a0
    // "individual.surname" turns into a0.surname. The member table is written by its own name
    // because the FROM clause gives it no alias.
    conditions += " AND " + (table == "member" ? table : aliases.Of(table)) + key.substr(table.size()) + " = " + v;
  }
  // The 1=1 lets each condition begin with AND and keeps the WHERE clause complete when no columns
  // are listed.
  return "SELECT member_ref,member.individual_ref FROM member" + joins + " WHERE 1=1 " + conditions;
}

std::string dedupe::search() {
  // The type lookups and the search read; the pool confirms the database file once for them.
  // The search is built first, so that it runs on the connection the lookups gave back.
  db::CallSequence sequence;
  const std::string sql = BuildSearchSql();
  auto c = db::Open(DNSConnectionString.empty() ? ThreadContext::Current().ConnectionString : DNSConnectionString);
  auto r = c->Execute(sql, db::Cursor::Static);
  const int64_t rows = r->RowCount();
  // This counts rows, not members: one member joined to two matching locations gives two rows and
  // so "-1". Field 0 is member_ref, the first column selected.
  std::string result = rows == 0 ? "0" : rows == 1 ? r->Field(0).ToString() : "-1";
  // The result is already held as text here, so the rows and then the connection can be closed
  // before returning.
  r->Close();
  c->Close();
  return result;
}

// Uses the same builder as search, so the two cannot drift apart. It can raise the same errors for
// a bad value.
std::string dedupe::SearchSQL() { return BuildSearchSql(); }

const ClassInfo& dedupe::Class() const {
  // Built on the first call and shared by all objects of the class afterwards. The names given
  // here are the ones a page calls, so renaming one changes the public interface.
  static const ClassInfo info =
      ClassBuilder<dedupe>("dedupe")
          .Field("DNSConnectionString", &dedupe::DNSConnectionString)
          .Doc("The connection string of the database searched (the thread's when empty).")
          .Method("addColumns", &dedupe::addColumns, "key", "Item")
          .Doc("Lists a column (table.column, stored in lower case) and the value it must equal.")
          .Method("search", &dedupe::search)
          .Doc("\"0\" when no member matches, the member reference when one does, \"-1\" for more than one row.")
          .Method("SearchSQL", &dedupe::SearchSQL)
          .Doc("The query search would run (read only).")
          .Build();
  return info;
}

QUILLON_REGISTER_CLASS("quillon.dedupe", dedupe);

}  // namespace quillon
