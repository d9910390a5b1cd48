// Private header: what the host program gives the members area's pages — the posted fields,
// the application's dictionaries, the signed-in member — and what a page answers. The host
// (main.cpp) serves each request on one of its threads inside a quillon::RequestScope.
#pragma once

#include <quillon/quillon.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::members {

// Form fields in the order they came; several values of one name stay separate entries.
using Fields = std::vector<std::pair<std::string, std::string>>;

// Reads an application/x-www-form-urlencoded text ("a=1&b=x+y"); nullopt when a % escape is
// malformed.
std::optional<Fields> ParseForm(std::string_view body);

// What makes posted fields unfit for a page, or "" when nothing does: a name given more than
// once (letter case ignored; no form of the members area has two fields of one name, and the
// page would store the first value while the form validator checks them joined) or a NUL
// character, which no text field of a browser sends and no stored text may hold.
std::string FormProblem(const Fields& fields);
// The first value of a field (names compared without regard to letter case, as the host's
// Form collection does); "" when it is absent.
std::string FieldValue(const Fields& fields, std::string_view name);
bool HasField(const Fields& fields, std::string_view name);

// The text HTML-encoded for element content and quoted attribute values.
std::string Html(std::string_view text);

// 128 random bits from the kernel (getrandom) as 32 lower-case hex digits.
std::string RandomId();

// The application's two dictionaries (DictShowText from web_text, DictWebConfig from
// web_config). Filled when the host starts; Reload fills a new pair and swaps it in, so a
// request that has begun keeps reading the pair it took. The library only reads them.
class AppDictionaries {
 public:
  struct Pair {
    std::shared_ptr<Object> showText, webConfig;
    int32_t showTextCount = 0, webConfigCount = 0;
  };
  explicit AppDictionaries(std::string connection);
  void Reload();
  std::shared_ptr<const Pair> Current() const;

 private:
  std::string connection_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Pair> current_;
};

// A signed-in member.
struct Session {
  int32_t individualRef = 0;
  std::string labelName;
};

// Sessions in memory, by random identifier. The oldest are dropped beyond kMost.
class Sessions {
 public:
  static constexpr size_t kMost = 10000;
  std::string Begin(Session session);
  std::optional<Session> Find(const std::string& id) const;
  void End(const std::string& id);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<uint64_t, Session>> sessions_;
  uint64_t next_ = 0;
};

// One request as a page sees it.
struct PageRequest {
  std::string connection;     // the site's connection string
  std::string callerAddress;  // the caller's IP address
  std::shared_ptr<const AppDictionaries::Pair> dictionaries;
  std::optional<Session> member;  // absent when nobody is signed in
  Fields query;                   // the query string's fields
  std::string rawQuery;           // the query string as sent, undecoded (the report render address)
  Fields posted;                  // a post's form fields
};

// What a page answers: a page, or a redirect; the host keeps or ends the session.
struct PageReply {
  int status = 200;
  std::string html;
  std::string redirect;                 // a 303 to this path when not empty
  std::optional<Session> beginSession;  // sign the caller in as this member
  bool endSession = false;
  // A file instead of a page: `html` holds its bytes, sent with this content type and, when
  // `attachmentName` is set, as an attachment of that name (a downloaded document).
  std::string contentType;
  std::string attachmentName;
};

}  // namespace quillon::members
