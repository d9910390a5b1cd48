// Private header: the one parser of connection strings, used to choose the engine, to read
// the options of the embedded engine and to mask secrets in texts that are shown or logged.
//
// Syntax (the ODBC rules): attributes "key=value" separated by ";"; blanks around keys and
// unbraced values are ignored; keys are compared without letter case; a value may be wrapped
// in braces, inside which ";" and "=" are literal and "}}" stands for "}". A braced value
// must be followed by ";" or the end. Anything else is reported as a problem, which Open()
// refuses; the masking functions still mask what they can recognise.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::db {

struct ConnectionAttribute {
  std::string key;    // as written, blanks around it removed
  std::string value;  // braces removed and "}}" read as "}"; blanks around an unbraced value removed
  // Byte range of the value as written (braces and any text after the closing brace
  // included), which the masking functions replace.
  size_t valueBegin = 0, valueEnd = 0;
};

struct ParsedConnectionString {
  std::vector<ConnectionAttribute> attributes;
  // Empty when the string follows the rules; else what is wrong, without quoting any value.
  std::string problem;

  // The first attribute with the key (letter case ignored), or nullptr.
  const ConnectionAttribute* Find(std::string_view key) const;
  // Its value, or the empty text.
  std::string Value(std::string_view key) const;
};

ParsedConnectionString ParseConnectionString(std::string_view connectionString);

// Keys whose values are secrets: passwords and the like (pwd, password, "Jet OLEDB:Database
// Password", client secrets, tokens, account keys).
bool IsSecretKey(std::string_view key);
// Keys whose values name a user (uid, user id, user, username).
bool IsUserKey(std::string_view key);

// The connection string with the value of every secret key replaced by "***", and with the
// values of user keys too when `users`. Nothing else of the text changes.
std::string MaskConnectionString(std::string_view connectionString, bool users);

// Masks secrets in a text from elsewhere (a driver message), given the secret values of the
// connection string. A secret is masked where it stands as the value of a secret key in a
// "key=value" form of the text (whatever its length), and elsewhere only as a whole word of
// at least kMinMaskedSecretLength bytes: shorter secrets match ordinary words, and masking
// those would both garble the message and show where the password occurs.
inline constexpr size_t kMinMaskedSecretLength = 8;
std::string MaskSecretsInText(std::string_view text, const std::vector<std::string>& secrets);

// A value written so that the ODBC rules read it back unchanged: braced ("}" doubled) when it
// holds ";", "{", "}", a control character or blanks at its ends, else as it is.
std::string OdbcValue(std::string_view value);

// Where Open() sends a connection string: the backend and the string that backend receives.
struct EngineRoute {
  std::string backend;  // "odbc" or "sqlite"
  std::string connectionString;
};
// Chooses the engine (see docs/database.md, "Engines and connection strings"): Driver= or
// DSN= goes to ODBC as given; a SQL Server OLE DB provider (SQLOLEDB, SQLNCLI*, MSOLEDBSQL*)
// is rewritten to an ODBC string for the driver registered as "SQL Server"; Data Source=<path>
// alone opens the embedded database. A string that names another provider, or a server, user
// or password without a way to reach a server, is refused: it is never taken for a path.
// Throws err::kDatabase errors that hold no value of the string.
EngineRoute RouteConnectionString(std::string_view connectionString);

// The options of an embedded-database string: the path of Data Source, and Mode (ReadOnly or
// Read: read-only; ReadWrite or absent: read and write; anything else refused).
struct EmbeddedOptions {
  std::string path;
  bool readOnly = false;
};
EmbeddedOptions EmbeddedDatabaseOptions(std::string_view connectionString);

}  // namespace quillon::db
