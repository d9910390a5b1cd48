/*
 * Creates two library objects by name, takes the MD5 of a short text, sends the same text through
 * encryption and back, and prints the results.
 */
#include <quillon/quillon.hpp>
#include <quillon/version.hpp>

#include <iostream>

int main() {
  quillon::RequestScope request;
  auto md5 = quillon::CreateObject("quillon.cMD5");
  std::vector<quillon::Variant> args{quillon::Variant("abc")};
  std::string digest = md5->Invoke("md5", quillon::CallKind::Method, args).ToString();
  // decrypt needs the cipher key: the installed library finds its installation's settings.
  auto cipher = quillon::CreateObject("quillon.decrypt");
  std::vector<quillon::Variant> plain{quillon::Variant("abc")};
  std::vector<quillon::Variant> scrambled{cipher->Invoke("fEncryptString", quillon::CallKind::Method, plain)};
  std::string back = cipher->Invoke("fDecryptString", quillon::CallKind::Method, scrambled).ToString();
  std::cout << digest << " " << QUILLON_VERSION_STRING << " " << back << "\n";
  // An MD5 digest is 16 bytes, hence 32 hex digits. The returned status depends on that length
  // alone; the decrypted text is only printed.
  return digest.size() == 32 ? 0 : 1;
}
