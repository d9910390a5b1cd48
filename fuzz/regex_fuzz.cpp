// Fuzzes the regular-expression test with any pattern and subject: it must answer "1" or "0"
// or fail with a clear error (5, or 7 when memory runs out), and never crash, hang or
// overflow the stack. The first byte chooses the options and whether the call runs on a
// thread with a small stack; the rest is the pattern and, after a NUL byte, the subject.
// The engine's own code carries no coverage feedback, so in token mode each pattern byte
// picks a piece of the grammar instead, which reaches its constructs far sooner.
#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <quillon/quillon.hpp>

#include "platform/regex.hpp"
#include "utilities/reg_ex.hpp"

namespace {

struct Input {
  std::string pattern, subject;
  quillon::platform::RegexOptions options;
  bool viaClass = false;
};

constexpr const char* kTokens[] = {
    "(",       ")",   "(?:",      "(?=",          "(?!",       "(?<=",    "(?<!", "[",     "]",     "[^",      "-",
    "*",       "+",   "?",        "*?",           "+?",        "??",      "{2}",  "{0,3}", "{1,}",  "{65535}", "|",
    "^",       "$",   ".",        "\\1",          "\\2",       "\\d",     "\\D",  "\\w",   "\\W",   "\\s",     "\\S",
    "\\b",     "\\B", "\\u00e9",  "\\x41",        "\\uD800",   "\\n",     "\\r",  "\\0",   "\\c",   "\\",      "a",
    "b",       "A",   "\xC3\xA9", "\xE2\x80\xA8", "\xFF",      "\n",      "[]",   "[^]",   "(a+)+", "(a|aa)*", "(?R)",
    "(?1)",    "(?>", "++",       "\\K",          "(*ACCEPT)", "(*FAIL)", "(?i)", "\\Q",   "\\E",   "\\p{L}",  "\\X",
    "\\R",     "\\v", "\\h",      "\\cJ",         "\\c1",      "[:",      "[.",   ":]",    "\\A",   "\\z",     "\\xA0",
    "\\u3000",
};

std::string TokenPattern(std::string_view bytes) {
  std::string p;
  for (unsigned char b : bytes) p += kTokens[b % (sizeof kTokens / sizeof kTokens[0])];
  return p;
}

void Run(const Input& in) {
  try {
    if (in.viaClass) {
      quillon::RegEx re;
      std::string pattern = in.pattern, subject = in.subject;
      std::string answer = re.TestRegExp(pattern, subject).ToString();
      if (answer != "1" && answer != "0") std::abort();
    } else {
      quillon::platform::Regex r(in.pattern, in.options);
      bool found = r.Test(in.subject);
      auto m = r.Search(in.subject);
      if (found != m.has_value()) std::abort();
      if (m && m->offset + m->length > in.subject.size()) std::abort();
    }
  } catch (const quillon::Error& e) {
    if (e.number() != quillon::err::kInvalidCall && e.number() != 7) std::abort();
    if (e.description().empty()) std::abort();
  }
}

void RunOnSmallStack(const Input& in) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 128 * 1024);
  pthread_t thread;
  auto body = [](void* p) -> void* {
    Run(*static_cast<const Input*>(p));
    return nullptr;
  };
  if (pthread_create(&thread, &attr, body, const_cast<Input*>(&in)) == 0) pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  Input in;
  uint8_t flags = data[0];
  in.options.ignoreCase = flags & 1;
  in.options.multiline = flags & 2;
  in.viaClass = flags & 8;
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nul = rest.find('\0');
  in.pattern = rest.substr(0, nul);
  if (flags & 32) in.pattern = TokenPattern(in.pattern);
  if (nul != std::string::npos) in.subject = rest.substr(nul + 1);
  // Short subjects are repeated so that backtracking patterns meet long texts too.
  if (flags & 16) {
    std::string piece = in.subject;
    while (!piece.empty() && in.subject.size() < 4096) in.subject += piece;
  }
  if (flags & 4)
    RunOnSmallStack(in);
  else
    Run(in);
  return 0;
}
