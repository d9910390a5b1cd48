// Regular expressions on PCRE2 with its ECMAScript compatibility options and hard limits on
// every compile and match. Compiled code is shared read-only; match contexts, JIT stacks and
// the pattern cache are per thread.
#include "platform/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <pthread.h>

#include <quillon/quillon.hpp>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "core/text.hpp"

namespace quillon::platform {

namespace {

constexpr const char* kSource = "quillon.regex";

// Bounds of one match. The match limit bounds the time of the JIT and the interpreter alike;
// the interpreter keeps its backtracking frames on the heap (bounded by the depth and heap
// limits), the JIT on its own stack (bounded by its maximum size). When the JIT stack runs
// out the match is retried by the interpreter, whose heap frames are freed after the call.
constexpr uint32_t kMatchLimit = 10'000'000;
constexpr uint32_t kDepthLimit = 250'000;
constexpr uint32_t kHeapLimitKiB = 32 * 1024;
constexpr size_t kJitStackStart = 32 * 1024;
constexpr size_t kJitStackMax = 1024 * 1024;
constexpr size_t kMaxPatternLength = 64 * 1024;

// The compiler recurses once per nesting level of groups. Its nesting limit is derived from
// the room left on the calling thread's stack: a fixed reserve for the compiler's and JIT's
// own frames and for raising an error, then a budget per level (about twice what the
// compiler was measured to use).
constexpr uint32_t kMaxParensNest = 250;
constexpr size_t kCompileStackReserve = 32 * 1024;
constexpr size_t kStackPerNestLevel = 1024;
constexpr size_t kMatchStackReserve = 16 * 1024;

// Patterns at most this long are kept in the per-thread cache of this many entries.
constexpr size_t kCacheMaxPattern = 4 * 1024;
constexpr size_t kCacheEntries = 32;

// ECMAScript behaviour: \u and \x escapes as in the grammar, unset back-references match the
// empty text, "[]" never matches and "[^]" matches any character, "$" only at the end unless
// multi-line, unknown escapes are the literal character, and surrogate escapes compile (they
// match nothing in UTF-8). PCRE2's \C, which could split a character, is refused (a
// pattern's "\C" reaches PCRE2 as the letter C, see TranslateEscapes).
constexpr uint32_t kCompileOptions = PCRE2_ALT_BSUX | PCRE2_MATCH_UNSET_BACKREF | PCRE2_ALLOW_EMPTY_CLASS |
                                     PCRE2_DOLLAR_ENDONLY | PCRE2_UTF | PCRE2_MATCH_INVALID_UTF |
                                     PCRE2_NEVER_BACKSLASH_C;
constexpr uint32_t kCompileExtraOptions = PCRE2_EXTRA_ALLOW_SURROGATE_ESCAPES | PCRE2_EXTRA_BAD_ESCAPE_IS_LITERAL;

std::string PcreMessage(int code) {
  PCRE2_UCHAR buf[256];
  int n = pcre2_get_error_message(code, buf, sizeof buf);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

[[noreturn]] void ThrowTooCostly(const std::string& why) {
  throw Error(err::kInvalidCall,
              "Invalid procedure call or argument: the regular expression is too costly to evaluate (" + why + ")",
              kSource);
}

[[noreturn]] void ThrowOutOfMemory() {
  throw Error(err::kOutOfMemory, "Out of memory while evaluating a regular expression", kSource);
}

// Room left on the calling thread's stack, in bytes. When the bounds are unknown, or the
// caller runs on a stack of its own (a fiber or coroutine outside the thread's stack), a
// modest stack is assumed.
constexpr size_t kAssumedStackRoom = 64 * 1024;

size_t StackRoom() {
  struct Bounds {
    uintptr_t low = 0, high = 0;
    Bounds() {
      pthread_attr_t attr;
      if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
      void* addr = nullptr;
      size_t size = 0;
      if (pthread_attr_getstack(&attr, &addr, &size) == 0 && addr) {
        size_t guard = 0;
        pthread_attr_getguardsize(&attr, &guard);
        low = reinterpret_cast<uintptr_t>(addr) + guard;
        high = reinterpret_cast<uintptr_t>(addr) + size;
      }
      pthread_attr_destroy(&attr);
    }
  };
  thread_local const Bounds bounds;
  auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  if (here <= bounds.low || here > bounds.high) return kAssumedStackRoom;
  return here - bounds.low;
}

// Per-thread match context with the limits and a JIT stack assigned.
class ThreadMatchContext {
 public:
  ThreadMatchContext() {
    ctx_ = pcre2_match_context_create(nullptr);
    if (!ctx_) return;
    pcre2_set_match_limit(ctx_, kMatchLimit);
    pcre2_set_depth_limit(ctx_, kDepthLimit);
    pcre2_set_heap_limit(ctx_, kHeapLimitKiB);
    jit_ = pcre2_jit_stack_create(kJitStackStart, kJitStackMax, nullptr);
    // Without a JIT stack of its own the JIT would take 32 KiB of the machine stack, which a
    // small thread stack may not have: then only the interpreter runs.
    if (jit_) pcre2_jit_stack_assign(ctx_, nullptr, jit_);
  }
  ~ThreadMatchContext() {
    if (ctx_) pcre2_match_context_free(ctx_);
    if (jit_) pcre2_jit_stack_free(jit_);
  }
  ThreadMatchContext(const ThreadMatchContext&) = delete;
  ThreadMatchContext& operator=(const ThreadMatchContext&) = delete;

  pcre2_match_context* get() const { return ctx_; }
  bool jit() const { return jit_ != nullptr; }

 private:
  pcre2_match_context* ctx_ = nullptr;
  pcre2_jit_stack* jit_ = nullptr;
};

ThreadMatchContext& MatchContext() {
  thread_local ThreadMatchContext ctx;
  if (!ctx.get()) ThrowOutOfMemory();
  return ctx;
}

// Match data for one call; freeing it releases the interpreter's heap frames.
struct MatchData {
  MatchData() : md(pcre2_match_data_create(1, nullptr)) {
    if (!md) ThrowOutOfMemory();
  }
  ~MatchData() { pcre2_match_data_free(md); }
  MatchData(const MatchData&) = delete;
  MatchData& operator=(const MatchData&) = delete;
  pcre2_match_data* md;
};

// A pattern written for PCRE2 with the grammar's escapes: `to` holds the text, `from` the
// offset in the original pattern of every byte of `to` (and one past the end), so that error
// positions refer to what the caller wrote.
struct Translated {
  std::string to;
  std::vector<size_t> from;
  void Add(std::string_view piece, size_t origin) {
    to += piece;
    from.insert(from.end(), piece.size(), origin);
  }
};

// The blanks and line terminators of the grammar's "\s": PCRE2's ASCII ones, the Unicode
// space separators (no-break spaces among them), U+2028, U+2029 and the byte-order mark. The
// property keeps the compiled class small, so long patterns of "\s" still fit.
constexpr std::string_view kUnicodeBlanks = "\\s\\p{Zs}\\u2028\\u2029\\uFEFF";

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

std::string HexByte(unsigned v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("\\x") + kHex[(v >> 4) & 0xF] + kHex[v & 0xF];
}

// Rewrites the escapes in which PCRE2 and the ECMAScript grammar disagree. In the grammar a
// backslash before a letter that is no escape of its own stands for the letter ("\e" is "e",
// "\A" is "A"), where PCRE2 reads many of them as classes, assertions or quoting ("\h",
// "\A", "\Q", ...); "\s" takes the Unicode blanks too, and so "\S" leaves them out (in a
// class "\S" keeps PCRE2's ASCII meaning: a negated set cannot be written there); "\v" is
// the vertical tab alone, not every vertical blank; "\c" not
// followed by a letter is a backslash and a "c" (in a class a digit or "_" after it is a
// control character too); a "-" next to a class escape inside a class is a plain hyphen;
// and "[:", "[." and "[=" are plain characters, inside a class or opening one, never a POSIX
// class. Every other part of the pattern is passed on unchanged.
Translated TranslateEscapes(std::string_view p) {
  Translated t;
  t.to.reserve(p.size() + 8);
  t.from.reserve(p.size() + 9);
  bool inClass = false;
  bool afterClassEscape = false;  // the item before is \d, \D, \s, \S, \w or \W in a class
  auto isClassEscape = [&](size_t at) {
    return at + 1 < p.size() && p[at] == '\\' && std::string_view("dDsSwW").find(p[at + 1]) != std::string_view::npos;
  };
  for (size_t i = 0; i < p.size();) {
    char c = p[i];
    if (inClass && c == '-' && (afterClassEscape || isClassEscape(i + 1))) {
      // A hyphen next to a class escape is a hyphen: "[\w-.]" is \w, "-" and ".".
      t.Add("\\-", i);
      afterClassEscape = false;
      ++i;
      continue;
    }
    afterClassEscape = inClass && isClassEscape(i);
    if (c == '\\' && i + 1 < p.size()) {
      char e = p[i + 1];
      std::string_view grammarEscapes = inClass ? "bdDsSwWfnrtxu" : "bBdDsSwWfnrtxu";
      if (e == 'v') {
        t.Add(HexByte(0x0B), i);
      } else if (e == 's' || (e == 'S' && !inClass)) {
        if (!inClass) t.Add(e == 's' ? "[" : "[^", i);
        t.Add(kUnicodeBlanks, i);
        if (!inClass) t.Add("]", i);
      } else if (e == 'c') {
        bool control = i + 2 < p.size() && (IsAsciiLetter(p[i + 2]) ||
                                            (inClass && ((p[i + 2] >= '0' && p[i + 2] <= '9') || p[i + 2] == '_')));
        if (control) {
          t.Add(HexByte(static_cast<unsigned char>(p[i + 2]) % 32), i);
          i += 3;
          continue;
        }
        t.Add("\\\\c", i);
      } else if (IsAsciiLetter(e) && grammarEscapes.find(e) == std::string_view::npos) {
        t.Add(std::string_view(&p[i + 1], 1), i);
      } else {
        t.Add(p.substr(i, 2), i);
      }
      i += 2;
      continue;
    }
    if (c == '[' && i + 1 < p.size() && (p[i + 1] == ':' || p[i + 1] == '.' || p[i + 1] == '=')) {
      // A plain "[" (or a class opening) and a plain ":", ".", "=": never a POSIX class.
      t.Add("[", i);
      t.Add("\\", i + 1);
      t.Add(p.substr(i + 1, 1), i + 1);
      inClass = true;
      i += 2;
      continue;
    } else {
      if (c == '[' && !inClass) {
        inClass = true;
        // "[^" belongs to the opening; a "]" right after it closes the class ("[^]", "[]").
        if (i + 1 < p.size() && p[i + 1] == '^') {
          t.Add("[^", i);
          i += 2;
          continue;
        }
      } else if (c == ']' && inClass) {
        inClass = false;
      }
      t.Add(std::string_view(&p[i], 1), i);
    }
    ++i;
  }
  t.from.push_back(p.size());
  return t;
}

}  // namespace

struct Regex::Compiled {
  pcre2_code* code = nullptr;
  bool jitted = false;
  ~Compiled() { pcre2_code_free(code); }

  std::optional<RegexMatch> Match(std::string_view subject, size_t start) const {
    if (start > subject.size()) return std::nullopt;
    if (StackRoom() < kMatchStackReserve) ThrowTooCostly("not enough stack left on this thread");
    ThreadMatchContext& ctx = MatchContext();
    MatchData data;
    uint32_t options = jitted && ctx.jit() ? 0 : PCRE2_NO_JIT;
    auto run = [&](uint32_t opts) {
      return pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, opts, data.md,
                         ctx.get());
    };
    int rc = run(options);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) rc = run(PCRE2_NO_JIT);
    if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
    if (rc < 0) {
      switch (rc) {
        case PCRE2_ERROR_MATCHLIMIT:
          ThrowTooCostly("backtracking limit reached");
        case PCRE2_ERROR_DEPTHLIMIT:
          ThrowTooCostly("backtracking depth limit reached");
        case PCRE2_ERROR_HEAPLIMIT:
          ThrowTooCostly("memory limit reached");
        case PCRE2_ERROR_JIT_STACKLIMIT:
          ThrowTooCostly("stack limit reached");
        case PCRE2_ERROR_NOMEMORY:
          ThrowOutOfMemory();
        default:
          throw Error(err::kInvalidCall,
                      "Invalid procedure call or argument: the regular expression match failed: " + PcreMessage(rc),
                      kSource);
      }
    }
    // rc 0 (ovector too small) cannot happen for the whole match, which always fits.
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.md);
    RegexMatch m;
    m.offset = ov[0];
    m.length = ov[1] >= ov[0] ? ov[1] - ov[0] : 0;
    return m;
  }
};

Regex::Regex(std::string_view pattern, RegexOptions options) : pattern_(pattern), options_(options) {
  // Invalid UTF-8 in the pattern reads as U+FFFD, as everywhere in the library's text.
  std::string written = text::Encode(text::Decode(pattern));
  if (written.size() > kMaxPatternLength)
    ThrowTooCostly("pattern longer than " + std::to_string(kMaxPatternLength) + " bytes");
  Translated translated = TranslateEscapes(written);
  const std::string& source = translated.to;

  size_t room = StackRoom();
  if (room < kCompileStackReserve + 8 * kStackPerNestLevel) ThrowTooCostly("not enough stack left on this thread");
  auto nest =
      static_cast<uint32_t>(std::min<size_t>(kMaxParensNest, (room - kCompileStackReserve) / kStackPerNestLevel));

  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (!cctx) ThrowOutOfMemory();
  pcre2_set_parens_nest_limit(cctx, nest);
  pcre2_set_newline(cctx, PCRE2_NEWLINE_ANYCRLF);  // "." stops at CR and LF, as in the grammar
  pcre2_set_compile_extra_options(cctx, kCompileExtraOptions);

  uint32_t flags = kCompileOptions;
  if (options.ignoreCase) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  int errorCode = 0;
  PCRE2_SIZE errorOffset = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source.data()), source.size(), flags, &errorCode, &errorOffset, cctx);
  pcre2_compile_context_free(cctx);
  if (!code) {
    std::string why = PcreMessage(errorCode);
    switch (errorCode) {
      case PCRE2_ERROR_HEAP_FAILED:
        ThrowOutOfMemory();
      case PCRE2_ERROR_PARENTHESES_NEST_TOO_DEEP:
        ThrowTooCostly("groups nested more than " + std::to_string(nest) + " deep");
      case PCRE2_ERROR_PATTERN_TOO_LARGE:
      case PCRE2_ERROR_PATTERN_TOO_COMPLICATED:
      case PCRE2_ERROR_PATTERN_STRING_TOO_LONG:
        ThrowTooCostly(why);
      default:
        break;
    }
    size_t origin = translated.from[std::min<size_t>(errorOffset, source.size())];
    size_t at = text::Length(std::string_view(written).substr(0, origin));
    throw Error(err::kInvalidCall,
                "Syntax error in regular expression: " + why + " at position " + std::to_string(at + 1), kSource);
  }
  auto compiled = std::make_shared<Compiled>();
  compiled->code = code;
  // JIT when the platform offers it; without it (or when it fails) the interpreter runs.
  compiled->jitted = pcre2_jit_compile(code, PCRE2_JIT_COMPLETE) == 0;
  code_ = std::move(compiled);
}

Regex Regex::Cached(std::string_view pattern, RegexOptions options) {
  if (pattern.size() > kCacheMaxPattern) return Regex(pattern, options);
  thread_local std::vector<Regex> cache;  // most recently used first
  for (size_t i = 0; i < cache.size(); ++i) {
    if (cache[i].options_ == options && cache[i].pattern_ == pattern) {
      std::rotate(cache.begin(), cache.begin() + static_cast<std::ptrdiff_t>(i),
                  cache.begin() + static_cast<std::ptrdiff_t>(i) + 1);
      return cache.front();
    }
  }
  Regex fresh(pattern, options);
  if (cache.size() >= kCacheEntries) cache.pop_back();
  cache.insert(cache.begin(), fresh);
  return fresh;
}

bool Regex::Test(std::string_view subject) const { return code_->Match(subject, 0).has_value(); }

std::optional<RegexMatch> Regex::Search(std::string_view subject, size_t start) const {
  return code_->Match(subject, start);
}

bool RegexTest(std::string_view pattern, std::string_view subject, RegexOptions options) {
  return Regex::Cached(pattern, options).Test(subject);
}

}  // namespace quillon::platform
