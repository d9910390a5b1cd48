// Late-bound calls with arbitrary member names, call kinds and arguments on objects of every
// registered class that works without a database or files. Only quillon::Error may escape.
#include <fuzzer/FuzzedDataProvider.h>

#include <quillon/quillon.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/dispatch.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "core/thread_context.hpp"
#include "fuzz_values.hpp"

namespace {

using namespace quillon;

// Classes that reach a database, write files or drive documents.
const char* const kExcluded[] = {
    "quillon.address",
    "quillon.MailMerge",
    "quillon.dedupe",
    "quillon.FormValidator",
    "quillon.Report",
    "quillon.ReportPageInstance",
    "quillon.ReportParameterSet",
    "quillon.WordDoc",
    "quillon.InIPrefs",
    "quillon.dllInfo",
    "Word.Application",
    "Scripting.FileSystemObject",
};

// The list lives in a function-local static, filled once by LLVMFuzzerInitialize and only read by
// the runs after it.
std::vector<std::string>& Classes() {
  static std::vector<std::string> classes;
  return classes;
}

// Draws 0 to 11: 0 to 8 go to ScalarVariant, and the rest less kScalarKinds picks a case below, so
// 9 gives a text, 10 a new dictionary and 11 a short text. Once the data runs out a draw yields
// its minimum, so the remaining arguments are Empty.
Variant MakeVariant(FuzzedDataProvider& fdp) {
  const int kind = fdp.ConsumeIntegralInRange(0, fuzzing::kScalarKinds + 2);
  if (kind < fuzzing::kScalarKinds) return fuzzing::ScalarVariant(fdp, kind);
  switch (kind - fuzzing::kScalarKinds) {
    // One draw in 32 gives 32768 to 33023 characters, just past 32767, the largest signed 16-bit
    // value.
    case 0: {
      // Now and then a text beyond the 16-bit position counters.
      if (fdp.ConsumeIntegralInRange(0, 31) == 0)
        return Variant(std::string(32768 + fdp.ConsumeIntegral<uint8_t>(), 'a'));
      return Variant(fdp.ConsumeRandomLengthString(64));
    }
    case 1:
      return Variant(CreateObject("Scripting.Dictionary"));
    default:
      return Variant(fdp.ConsumeRandomLengthString(8));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  settings::Override("cipher_key", "FuzzingKey-0123");
  settings::Override("log", "none");
  for (const std::string& id : RegisteredProgIds()) {
    bool excluded = false;
    for (const char* x : kExcluded) excluded = excluded || text::IEquals(id, x);
    if (!excluded) Classes().push_back(id);
  }
  // With an empty list, size() - 1 in the class draw of each run would wrap around.
  if (Classes().empty()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  // The context outlives a run, so a string left by an earlier input must not influence this one.
  ThreadContext::Current().ConnectionString.clear();
  const std::string& progId = Classes()[fdp.ConsumeIntegralInRange<size_t>(0, Classes().size() - 1)];
  std::shared_ptr<Object> obj;
  try {
    obj = CreateObject(progId);
  } catch (const Error&) {
    return 0;
  }
  const ClassInfo& info = obj->Class();
  int calls = fdp.ConsumeIntegralInRange(1, 4);
  for (int c = 0; c < calls && fdp.remaining_bytes() > 0; ++c) {
    std::string member;
    // The empty test comes first because the index draw below needs at least one member; otherwise
    // one name in eight is arbitrary.
    if (info.members.empty() || fdp.ConsumeIntegralInRange(0, 7) == 0) {
      member = fdp.ConsumeRandomLengthString(16);
    } else {
      member = info.members[fdp.ConsumeIntegralInRange<size_t>(0, info.members.size() - 1)].name;
      if (fdp.ConsumeBool()) member = text::UCase(member);
    }
    auto kind = static_cast<CallKind>(fdp.ConsumeIntegralInRange(0, 2));
    // The count ignores what the member declares, so calls with too few or too many arguments
    // occur too.
    std::vector<Variant> args(fdp.ConsumeIntegralInRange(0, 7));
    for (Variant& v : args) v = MakeVariant(fdp);
    try {
      // All calls of a run share one object, so state left by one call, even a failed one, meets
      // the next.
      Variant r = obj->Invoke(member, kind, args);
      (void)r.type();
    } catch (const Error&) {
    }
  }
  ThreadContext::Current().ConnectionString.clear();
  return 0;
}
