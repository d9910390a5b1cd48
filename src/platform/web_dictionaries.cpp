// Reads web_text and web_config into the application's dictionaries.
#include "platform/web_dictionaries.hpp"

#include <memory>
#include <unordered_set>

#include "db/database.hpp"
#include "core/thread_context.hpp"

namespace quillon {
namespace {

// The argument wins when given; the thread's string is only read, and only for an empty argument.
std::unique_ptr<db::Connection> OpenFor(const std::string& connectionString) {
  return db::Open(connectionString.empty() ? ThreadContext::Current().ConnectionString : connectionString);
}

// Text of a key part: null adds nothing, numbers give their decimal text.
std::string KeyPart(const Variant& v) { return v.IsNull() || v.IsEmpty() ? std::string() : v.ToString(); }

// Runs the query and keeps the first row of every key.
template <class MakeKey>
DictionaryEntries ReadEntries(const std::string& connectionString, const char* sql, int valueColumn, MakeKey makeKey) {
  auto c = OpenFor(connectionString);
  auto r = c->Execute(sql);
  DictionaryEntries out;
  std::unordered_set<std::string> seen;
  for (; !r->Eof(); r->MoveNext()) {
    bool skip = false;
    std::string key = makeKey(*r, skip);
    // The skip test comes first, so a row left out never marks its key as seen. insert() copies
    // the key, which leaves the original free to be moved into the list below.
    if (skip || !seen.insert(key).second) continue;
    out.emplace_back(std::move(key), r->Field(valueColumn));
  }
  // The result is closed before the connection it came from. If a call above throws, the
  // unique_ptrs are destroyed in the same order, as r was declared last.
  r->Close();
  c->Close();
  return out;
}

// Chooses the way of filling by the object's real type. For other objects RemoveAll must come
// first, because Add on a Scripting.Dictionary fails for a key already there.
void Fill(Object& dict, DictionaryEntries&& entries) {
  if (auto* own = dynamic_cast<platform::CaprockDictionary*>(&dict)) {
    own->Replace(ToVariantMap(std::move(entries)));
    return;
  }
  dict.Invoke("RemoveAll");
  for (auto& [key, value] : entries) {
    std::vector<Variant> args{Variant(key), value};
    dict.Invoke("Add", CallKind::Method, args);
  }
}

}  // namespace

// Area "General", label "Email" and id 1 give the key "GeneralEmail1". The lambda never sets skip,
// so a row whose three parts are all null is kept under the empty key.
DictionaryEntries ReadShowTextEntries(const std::string& connectionString) {
  return ReadEntries(
      connectionString, "SELECT web_text_area, web_text_label, text_id, web_text FROM web_text", 3,
      [](const db::Result& r, bool&) { return KeyPart(r.Field(0)) + KeyPart(r.Field(1)) + KeyPart(r.Field(2)); });
}

DictionaryEntries ReadWebConfigEntries(const std::string& connectionString) {
  return ReadEntries(connectionString, "SELECT global_config, setting FROM web_config", 1,
                     [](const db::Result& r, bool& skip) {
                       Variant k = r.Field(0);
                       // Only a null key drops the row; an empty text is a key like any other.
                       skip = k.IsNull();
                       return KeyPart(k);
                     });
}

platform::VariantMap ToVariantMap(DictionaryEntries&& entries) {
  platform::VariantMap map;
  map.reserve(entries.size());
  // try_emplace leaves an existing entry alone, so the first of two equal keys stays, the same
  // rule as in ReadEntries.
  for (auto& [key, value] : entries) map.try_emplace(std::move(key), std::move(value));
  return map;
}

// Both tables are read before either dictionary is touched, so a failing query leaves the two
// objects as they were.
WebDictionaryCounts FillWebDictionaries(const std::string& connectionString, Object& showText, Object& webConfig) {
  DictionaryEntries text = ReadShowTextEntries(connectionString);
  DictionaryEntries config = ReadWebConfigEntries(connectionString);
  // Counted before the lists are moved into Fill, after which their sizes mean nothing.
  WebDictionaryCounts counts{static_cast<int32_t>(text.size()), static_cast<int32_t>(config.size())};
  Fill(showText, std::move(text));
  Fill(webConfig, std::move(config));
  return counts;
}

}  // namespace quillon
