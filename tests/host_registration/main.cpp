// Prints the file the process loaded libquillon from, then what dllInfo answers for the
// names given on the command line: one line "DllPath<TAB>VersionInfo" each.
#include <dlfcn.h>

#include <quillon/quillon.hpp>

#include <iostream>

int main(int argc, char** argv) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&quillon::CreateObject), &info) || !info.dli_fname) return 1;
  std::cout << info.dli_fname << '\n';
  auto dll = quillon::CreateObject("quillon.dllInfo");
  for (int i = 1; i < argc; ++i) {
    std::vector<quillon::Variant> a{quillon::Variant(argv[i])}, b{quillon::Variant(argv[i])};
    std::cout << dll->Invoke("DllPath", quillon::CallKind::Method, a).ToString() << '\t'
              << dll->Invoke("VersionInfo", quillon::CallKind::Method, b).ToString() << '\n';
  }
  return 0;
}
