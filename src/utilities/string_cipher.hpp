// Private header: the public classes `decrypt` (quillon.decrypt), which scrambles and
// unscrambles a text with the cipher key, and `OleDB` (quillon.OleDB), which assembles a SQL
// Server connection string and can unscramble its password on the way.
//
// The cipher key is the setting "cipher_key" (core/settings.hpp); an empty or missing key is
// error 5. A character's number is its Windows-1252 code; scrambled texts hold characters of
// codes up to 255. Stateless; any thread may call them. Failures are quillon::Error 5 or 6;
// no error text contains the text being scrambled or the key.
#pragma once

#include <quillon/quillon.hpp>

#include <string>

#include "core/dispatch.hpp"

namespace quillon {

class decrypt : public Object {
 public:
  // Adds the code of the repeating key to each character's code; empty text gives Empty.
  Variant fEncryptString(std::string& sCrypt);
  // Subtracts it again; empty text gives the boolean false.
  Variant fDecryptString(std::string& sCrypt);

  const ClassInfo& Class() const override;
};

class OleDB : public Object {
 public:
  // "Driver=SQL Server;server=...;uid=...;pwd=...;database=...;". With bEncrypt the password
  // is unscrambled first (the key is not repeated: at most as many characters as the key) and
  // written back into sPassword. A value holding ';', '{' or '}' or starting or ending with a
  // blank is wrapped in braces (with '}' doubled) so that it stays one value.
  Variant fAssembleString(std::string& sServerName, std::string& sUserID, std::string& sPassword,
                          std::string& sDatabase, bool& bEncrypt);

  const ClassInfo& Class() const override;
};

}  // namespace quillon
