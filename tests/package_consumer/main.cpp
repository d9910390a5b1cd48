#include <quillon/quillon.hpp>
#include <quillon/version.hpp>

#include <iostream>

int main() {
  quillon::RequestScope request;
  auto md5 = quillon::CreateObject("quillon.cMD5");
  std::vector<quillon::Variant> args{quillon::Variant("abc")};
  std::string digest = md5->Invoke("md5", quillon::CallKind::Method, args).ToString();
  std::cout << digest << " " << QUILLON_VERSION_STRING << "\n";
  return digest.size() == 32 ? 0 : 1;
}
