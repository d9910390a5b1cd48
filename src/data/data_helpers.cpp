// The four data-access helpers. Each opens a connection from the thread's connection string,
// runs one statement or query and gives the connection back; the handles are owned by
// unique_ptr so that an error on any path still ends the result and closes the connection.
#include "data/data_helpers.hpp"

#include <memory>

#include "data/result_text.hpp"
#include "db/database.hpp"
#include "core/raise.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"

namespace quillon {
namespace {

// Stores a non-empty argument into the thread's context, then opens with the thread's string.
std::unique_ptr<db::Connection> OpenForHelper(const std::string& connectionString) {
  ThreadContext::UseConnectionString(connectionString);
  return db::Open(ThreadContext::Current().ConnectionString);
}

// " " & value, trimmed: a null reads as the empty text, a number as its decimal text.
std::string FirstColumnText(const db::Result& r) {
  const std::optional<std::string> t = ValueText(r.Field(0));
  return t ? std::string(text::Trim(*t)) : std::string();
}

}  // namespace

void ExecuteSql(const std::string& sql, const std::string& connectionString) {
  auto c = OpenForHelper(connectionString);
  auto r = c->Execute(sql);
  if (r) r->Close();
  c->Close();
}

Variant GetSingleValue(const std::string& sql, const std::string& connectionString) {
  auto c = OpenForHelper(connectionString);
  auto r = c->Execute(sql);
  Variant value(false);
  if (r && !r->Eof()) {
    std::string t = FirstColumnText(*r);
    if (!t.empty()) value = Variant(std::move(t));
  }
  if (r) r->Close();
  c->Close();
  return value;
}

std::string GetSingleText(const std::string& sql, const std::string& connectionString) {
  Variant v = GetSingleValue(sql, connectionString);
  return v.type() == VarType::String ? v.AsString() : std::string();
}

Variant InsertAndGetIdentity(const std::string& sql, const std::string& connectionString) {
  std::optional<Error> failure;
  return InsertAndGetIdentity(sql, failure, connectionString);
}

Variant InsertAndGetIdentity(const std::string& sql, std::optional<Error>& failure,
                             const std::string& connectionString) {
  failure.reset();
  auto c = OpenForHelper(connectionString);  // a failure to open reaches the caller
  try {
    std::string batch;
    batch.reserve(sql.size() + 64);
    batch.append("SET NOCOUNT ON\r\n").append(sql).append("\r\nSELECT SCOPE_IDENTITY() as IDENT");
    auto r = c->Execute(batch);
    if (!r || r->Eof())
      throw Error(err::kDatabase, "The identity query returned no row.", "quillon.InsertAndGetIdentity");
    Variant identity = r->Field("IDENT");
    r->Close();
    c->Close();
    return identity;
  } catch (const std::exception&) {
    // The result reports the failure; the caller may read its reason from `failure`. The
    // connection goes back closed.
    try {
      RethrowAsError("quillon.InsertAndGetIdentity");
    } catch (const Error& e) {
      failure = e;
    }
    try {
      c->Close();
    } catch (...) {
    }
    return Variant(false);
  }
}

int32_t IdentityOf(const Variant& identity) {
  switch (identity.type()) {
    case VarType::Boolean:
    case VarType::Null:
    case VarType::Empty:
      return 0;
    default:
      return identity.ToLong();
  }
}

}  // namespace quillon
