// The version-resource parser on arbitrary blocks and files: no crash or read outside the
// data. A block wrapped in a PE file comes out of it unchanged and answers the same; a valid
// PE file with fuzzed bytes written over it gives a block or nothing.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/version_resource.hpp"
#include "testing/host_files.hpp"
#include "utilities/dll_info.hpp"

namespace {

namespace version = quillon::platform::version;

void Check(bool ok) {
  if (!ok) std::abort();
}

const char* const kPaths[] = {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904B0\\FileVersion",
                              "\\StringFileInfo", "\\a\\b\\c\\d"};

void Query(std::span<const uint8_t> block) {
  for (const char* p : kPaths)
    if (auto v = version::QueryValue(block, p)) {
      Check(v->data() >= block.data() && v->data() + v->size() <= block.data() + block.size());
      version::Utf16Text(*v);
    }
  const std::string text = quillon::dllInfo::VersionText(block);
  Check(text.size() <= 254 * 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  const int mode = fdp.ConsumeIntegralInRange(0, 3);
  if (mode == 3) {
    // Overwrite a valid PE file (the library's own block inside) at chosen places.
    const auto own = version::OwnBlock();
    std::vector<uint8_t> pe = quillon::testing::PeImage(own, fdp.ConsumeBool());
    while (fdp.remaining_bytes() >= 3) {
      const size_t at = fdp.ConsumeIntegralInRange<size_t>(0, pe.size() - 1);
      pe[at] = fdp.ConsumeIntegral<uint8_t>();
    }
    if (auto b = version::FindBlock(version::MemorySource(pe))) Query(*b);
    return 0;
  }
  const std::vector<uint8_t> bytes = fdp.ConsumeRemainingBytes<uint8_t>();
  if (mode == 0) {
    Query(bytes);
  } else if (mode == 1) {
    if (auto b = version::FindBlock(version::MemorySource(bytes))) Query(*b);
  } else {
    const std::vector<uint8_t> pe = quillon::testing::PeImage(bytes);
    auto b = version::FindBlock(version::MemorySource(pe));
    Check(b && *b == bytes);
    for (const char* p : kPaths) {
      auto direct = version::QueryValue(bytes, p), wrapped = version::QueryValue(*b, p);
      Check(direct.has_value() == wrapped.has_value());
      if (direct) Check(std::equal(direct->begin(), direct->end(), wrapped->begin(), wrapped->end()));
    }
    Query(bytes);
  }
  return 0;
}
