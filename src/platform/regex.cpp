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
#include <map>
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
// The rewritten pattern (see Translator) grows where an escape becomes a class; beyond this
// length its compiled code could not fit PCRE2's size limit, which PCRE2 would take long to find.
constexpr size_t kMaxTranslatedLength = 512 * 1024;

// The compiler recurses once per nesting level of open_. Its nesting limit is derived from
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
// empty text, "[]" never matches and "[^]" matches any character, "$" only at the very end
// (the multi-line anchors are written as look-arounds), unknown escapes are the literal
// character, and surrogate escapes compile (they match nothing in UTF-8). PCRE2's \C, which
// could split a character, is refused (a pattern's "\C" reaches PCRE2 as the letter C, see
// Translator).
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

thread_local bool interpreterOnly = false;  // see ScopedRegexInterpreter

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

[[noreturn]] void ThrowSyntax(std::string_view pattern, size_t offset, const std::string& why) {
  size_t at = text::Length(pattern.substr(0, std::min(offset, pattern.size())));
  throw Error(err::kInvalidCall,
              "Syntax error in regular expression: " + why + " at position " + std::to_string(at + 1), kSource);
}

// The blanks and line terminators of the grammar's "\s": PCRE2's ASCII ones, the Unicode
// space separators (no-break spaces among them), U+2028, U+2029 and the byte-order mark. The
// property keeps the compiled class small, so long patterns of "\s" still fit.
constexpr std::string_view kUnicodeBlanks = "\\s\\p{Zs}\\u2028\\u2029\\uFEFF";
// The same set's complement as ranges, for "\S" inside a class, where no negated set can be
// written.
constexpr std::string_view kUnicodeNonBlanks =
    "\\x00-\\x08\\x0E-\\x1F\\x21-\\x9F\\xA1-\\u167F\\u1681-\\u1FFF\\u200B-\\u2027\\u202A-\\u202E\\u2030-\\u205E"
    "\\u2060-\\u2FFF\\u3001-\\uFEFE\\uFF00-\xF4\x8F\xBF\xBF";
// Any character but a line terminator (LF, CR, U+2028, U+2029).
constexpr std::string_view kNotLineTerminator = "[^\\n\\r\\u2028\\u2029]";

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string HexByte(unsigned v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("\\x") + kHex[(v >> 4) & 0xF] + kHex[v & 0xF];
}

// Whether `name` (UTF-8) is an identifier as group names must be: an ID_Start character, "$"
// or "_", then ID_Continue characters, "$", ZWNJ or ZWJ. The Unicode properties are
// approximated by their general categories plus the Other_ID_Start and Other_ID_Continue
// characters.
bool IsGroupName(const std::string& name) {
  struct Checker {
    pcre2_code* code = nullptr;
    Checker() {
      static constexpr std::string_view kIdentifier =
          "^(?!\\x{2E2F})[\\p{L}\\p{Nl}$_\\x{1885}\\x{1886}\\x{2118}\\x{212E}\\x{309B}\\x{309C}]"
          "(?:(?!\\x{2E2F})[\\p{L}\\p{Nl}\\p{Mn}\\p{Mc}\\p{Nd}\\p{Pc}$\\x{200C}\\x{200D}\\x{1885}\\x{1886}"
          "\\x{2118}\\x{212E}\\x{309B}\\x{309C}\\x{B7}\\x{387}\\x{1369}-\\x{1371}\\x{19DA}])*$";
      int error = 0;
      PCRE2_SIZE offset = 0;
      code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(kIdentifier.data()), kIdentifier.size(), PCRE2_UTF, &error,
                           &offset, nullptr);
    }
    ~Checker() { pcre2_code_free(code); }
  };
  static const Checker checker;
  if (!checker.code) ThrowOutOfMemory();
  MatchData data;
  return pcre2_match(checker.code, reinterpret_cast<PCRE2_SPTR>(name.data()), name.size(), 0, PCRE2_NO_JIT, data.md,
                     nullptr) >= 0;
}

// Translates a pattern of the ECMAScript grammar (with its web-compatibility rules for
// legacy octal escapes, identity escapes and quantified look-aheads) into PCRE2's syntax, and
// refuses what the grammar refuses but PCRE2 would accept: PCRE2's own groups and options,
// possessive quantifiers, quantified look-behinds and anchors, malformed group names and
// references. Where the two read the same text differently:
//  * a backslash before a letter that is no escape of the grammar stands for the letter
//    ("\e" is "e", "\A" is "A"), where PCRE2 reads many as classes, assertions or quoting;
//  * "\s" takes the Unicode blanks too and "\S" leaves them out; "\D", "\W" and "\S" outside a
//    class are written as negated classes (PCRE2's JIT loses non-ASCII characters on the
//    escapes themselves when invalid UTF-8 is allowed in the subject); "\v" is the vertical
//    tab alone;
//  * "." and, in multi-line mode, "^" and "$" know U+2028 and U+2029 as line terminators;
//  * "\N" is a back-reference when the pattern has N groups, otherwise a legacy octal escape
//    (at most \377: "\400" is "\40" and "0") or, for 8 and 9, the digit itself;
//  * named groups become numbered ones and "\k<name>" a reference to the number; without
//    any named group "\k" is the letter k;
//  * "\c" not followed by a letter is a backslash and a "c" (in a class a digit or "_" after
//    it is a control character too); a "-" next to a class escape inside a class is a plain
//    hyphen; "[:", "[." and "[=" are plain characters, never a POSIX class; "{" and "}" that
//    form no quantifier and a "]" outside a class are plain characters.
class Translator {
 public:
  Translator(std::string_view pattern, bool multiline) : p_(pattern), multiline_(multiline) {}

  Translated Run() {
    Scan();
    t_.to.reserve(p_.size() + 8);
    t_.from.reserve(p_.size() + 9);
    for (i_ = 0; i_ < p_.size();) {
      if (inClass_)
        ClassItem();
      else
        Item();
    }
    t_.from.push_back(p_.size());
    return std::move(t_);
  }

 private:
  enum class Last { Nothing, Assertion, Atom, Quantifier };
  enum class Group { Plain, Lookahead, Lookbehind };

  // Counts the capturing groups and collects the group names (in group order) before the
  // pattern is translated: back-references may point forward.
  void Scan() {
    bool inClass = false;
    for (size_t i = 0; i < p_.size(); ++i) {
      char c = p_[i];
      if (c == '\\') {
        ++i;
      } else if (inClass) {
        inClass = c != ']';
      } else if (c == '[') {
        inClass = true;
      } else if (c == '(' && (i + 1 == p_.size() || p_[i + 1] != '?')) {
        ++groups_;
      } else if (c == '(' && p_.compare(i, 3, "(?<") == 0 && i + 3 < p_.size() && p_[i + 3] != '=' &&
                 p_[i + 3] != '!') {
        ++groups_;
        hasNames_ = true;
        size_t at = i + 3;
        std::optional<std::string> name = ReadName(at);
        if (name) named_.emplace(*name, groups_);  // the first of the name; a second one is refused
      }
    }
  }

  // The name written from `at` up to ">" (escapes decoded); `at` ends after the ">". Nullopt
  // when no valid name ends there.
  std::optional<std::string> ReadName(size_t& at) const {
    std::string name;
    while (at < p_.size() && p_[at] != '>') {
      char32_t c = 0;
      if (p_[at] == '\\') {
        std::optional<char32_t> escaped = NameEscape(at);
        if (!escaped) return std::nullopt;
        c = *escaped;
      } else {
        at += text::SequenceAt(p_, at, &c);
        // Stopping at the first ASCII character no name holds keeps scans of malformed
        // names short.
        if (c < 0x80 && !IsAsciiLetter(static_cast<char>(c)) && !IsDigit(static_cast<char>(c)) && c != '$' && c != '_')
          return std::nullopt;
      }
      text::AppendUtf8(name, c);
    }
    if (at >= p_.size() || name.empty() || !IsGroupName(name)) return std::nullopt;
    ++at;
    return name;
  }

  // "\uHHHH" (a surrogate pair written as two of them is one character) or "\u{H...}" in a
  // group name, from the backslash at `at`; nullopt for anything else or a lone surrogate.
  std::optional<char32_t> NameEscape(size_t& at) const {
    auto hex4 = [&](size_t from) -> std::optional<char32_t> {
      if (from + 6 > p_.size() || p_.compare(from, 2, "\\u") != 0) return std::nullopt;
      char32_t v = 0;
      for (size_t k = from + 2; k < from + 6; ++k) {
        int h = HexValue(p_[k]);
        if (h < 0) return std::nullopt;
        v = v * 16 + static_cast<char32_t>(h);
      }
      return v;
    };
    if (p_.compare(at, 3, "\\u{") == 0) {
      char32_t v = 0;
      size_t k = at + 3;
      for (; k < p_.size() && HexValue(p_[k]) >= 0; ++k) {
        v = v * 16 + static_cast<char32_t>(HexValue(p_[k]));
        if (v > 0x10FFFF) return std::nullopt;
      }
      if (k == at + 3 || k >= p_.size() || p_[k] != '}' || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
      at = k + 1;
      return v;
    }
    std::optional<char32_t> high = hex4(at);
    if (!high) return std::nullopt;
    if (*high >= 0xD800 && *high <= 0xDBFF) {
      std::optional<char32_t> low = hex4(at + 6);
      if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
      at += 12;
      return 0x10000 + ((*high - 0xD800) << 10) + (*low - 0xDC00);
    }
    if (*high >= 0xDC00 && *high <= 0xDFFF) return std::nullopt;
    at += 6;
    return high;
  }

  [[noreturn]] void Fail(size_t at, const std::string& why) const { ThrowSyntax(p_, at, why); }

  void Emit(std::string_view piece, size_t origin) { t_.Add(piece, origin); }

  // A quantifier starting at i_: its length ("*", "+", "?", "{n}", "{n,}", "{n,m}"), or 0.
  size_t QuantifierLength() const {
    char c = p_[i_];
    if (c == '*' || c == '+' || c == '?') return 1;
    if (c != '{') return 0;
    size_t k = i_ + 1;
    auto digits = [&] {
      size_t start = k;
      while (k < p_.size() && IsDigit(p_[k])) ++k;
      return k > start;
    };
    if (!digits()) return 0;
    if (k < p_.size() && p_[k] == ',') {
      ++k;
      digits();
    }
    return k < p_.size() && p_[k] == '}' ? k + 1 - i_ : 0;
  }

  // One item outside a class.
  void Item() {
    const size_t at = i_;
    const char c = p_[at];
    if (size_t q = QuantifierLength()) {
      if (last_ == Last::Quantifier && c == '?' && !lazy_) {
        lazy_ = true;  // "*?", "{n}?": the lazy form
      } else if (last_ != Last::Atom) {
        Fail(at, "quantifier does not follow a repeatable item");
      } else {
        lazy_ = false;
        last_ = Last::Quantifier;
      }
      Emit(p_.substr(at, q), at);
      i_ += q;
      return;
    }
    switch (c) {
      case '\\':
        Escape();
        return;
      case '[':
        OpenClass();
        return;
      case '(':
        OpenGroup();
        return;
      case ')':
        if (!open_.empty()) {
          last_ = open_.back() == Group::Lookbehind ? Last::Assertion : Last::Atom;
          open_.pop_back();
        } else {
          last_ = Last::Atom;  // PCRE2 reports the unmatched parenthesis
        }
        Emit(")", at);
        break;
      case '|':
        last_ = Last::Nothing;
        Emit("|", at);
        break;
      case '^':
        Emit(multiline_ ? "(?<![^\\n\\r\\u2028\\u2029])" : "^", at);
        last_ = Last::Assertion;
        break;
      case '$':
        Emit(multiline_ ? "(?![^\\n\\r\\u2028\\u2029])" : "$", at);
        last_ = Last::Assertion;
        break;
      case '.':
        Emit(kNotLineTerminator, at);
        last_ = Last::Atom;
        break;
      case '{':
      case '}':
      case ']':
        Emit(std::string("\\") + c, at);
        last_ = Last::Atom;
        break;
      default: {
        size_t n = text::SequenceAt(p_, at, nullptr);
        Emit(p_.substr(at, n), at);
        last_ = Last::Atom;
        i_ += n;
        return;
      }
    }
    ++i_;
  }

  void OpenGroup() {
    const size_t at = i_;
    last_ = Last::Nothing;
    if (p_.compare(at, 2, "(?") != 0) {
      ++captures_;
      open_.push_back(Group::Plain);
      Emit("(", at);
      ++i_;
      return;
    }
    for (std::string_view opening : {"(?:", "(?=", "(?!", "(?<=", "(?<!"}) {
      if (p_.compare(at, opening.size(), opening) == 0) {
        open_.push_back(opening.size() == 4 ? Group::Lookbehind : opening == "(?:" ? Group::Plain : Group::Lookahead);
        Emit(opening, at);
        i_ += opening.size();
        return;
      }
    }
    if (p_.compare(at, 3, "(?<") != 0) Fail(at + 1, "unrecognized character after (?");
    size_t end = at + 3;
    std::optional<std::string> name = ReadName(end);
    if (!name) Fail(at + 3, "invalid group name");
    if (named_.at(*name) != ++captures_) Fail(at + 3, "two groups have the same name");
    open_.push_back(Group::Plain);
    Emit("(", at);
    i_ = end;
  }

  void Escape() {
    const size_t at = i_;
    if (at + 1 >= p_.size()) Fail(at, "\\ at end of pattern");
    const char e = p_[at + 1];
    last_ = Last::Atom;
    i_ += 2;
    switch (e) {
      case 'b':
      case 'B':
        Emit(p_.substr(at, 2), at);
        last_ = Last::Assertion;
        return;
      case 'd':
      case 'w':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case 'x':
      case 'u':
        Emit(p_.substr(at, 2), at);  // \x and \u: PCRE2_ALT_BSUX reads them as the grammar does
        return;
      case 'D':
        Emit("[^\\d]", at);
        return;
      case 'W':
        Emit("[^\\w]", at);
        return;
      case 's':
      case 'S':
        Emit(e == 's' ? "[" : "[^", at);
        Emit(kUnicodeBlanks, at);
        Emit("]", at);
        return;
      case 'v':
        Emit(HexByte(0x0B), at);
        return;
      case 'c':
        Control(false);
        return;
      case 'k':
        if (hasNames_) {
          NamedReference();
        } else {
          Emit("k", at);
        }
        return;
      default:
        break;
    }
    if (IsDigit(e)) {
      // The whole run of digits is the group number ("\0" and "\01" never are).
      size_t end = at + 1;
      size_t number = 0;
      while (e != '0' && end < p_.size() && IsDigit(p_[end]) && number <= groups_)
        number = number * 10 + static_cast<size_t>(p_[end++] - '0');
      if (number >= 1 && number <= groups_) {
        Emit("\\g{" + std::to_string(number) + "}", at);
        i_ = end;
      } else {
        LegacyOctal();
      }
      return;
    }
    if (IsAsciiLetter(e)) {
      Emit(p_.substr(at + 1, 1), at);  // an identity escape: the letter itself
      return;
    }
    size_t n = text::SequenceAt(p_, at + 1, nullptr);
    Emit(p_.substr(at, 1 + n), at);
    i_ = at + 1 + n;
  }

  // "\k<name>" naming a group of the pattern, from the backslash at i_ - 2.
  void NamedReference() {
    const size_t at = i_ - 2;
    if (i_ >= p_.size() || p_[i_] != '<') Fail(at, "\\k is not followed by a group name");
    size_t end = i_ + 1;
    std::optional<std::string> name = ReadName(end);
    if (!name) Fail(i_ + 1, "invalid group name");
    auto found = named_.find(*name);
    if (found == named_.end()) Fail(i_ + 1, "reference to a group name the pattern does not have");
    Emit("\\g{" + std::to_string(found->second) + "}", at);
    i_ = end;
  }

  // The legacy octal escape (or the digit 8 or 9 itself) whose first digit is at i_ - 1.
  void LegacyOctal() {
    const size_t at = i_ - 2;
    char first = p_[i_ - 1];
    if (!IsOctal(first)) {
      Emit(std::string_view(&p_[i_ - 1], 1), at);
      return;
    }
    unsigned value = static_cast<unsigned>(first - '0');
    size_t more = first <= '3' ? 2 : 1;
    while (more-- > 0 && i_ < p_.size() && IsOctal(p_[i_])) value = value * 8 + static_cast<unsigned>(p_[i_++] - '0');
    Emit(HexByte(value), at);
  }

  // "\c" and what follows, from the backslash at i_ - 2.
  void Control(bool inClass) {
    const size_t at = i_ - 2;
    bool control = i_ < p_.size() && (IsAsciiLetter(p_[i_]) || (inClass && (IsDigit(p_[i_]) || p_[i_] == '_')));
    if (control) {
      Emit(HexByte(static_cast<unsigned char>(p_[i_]) % 32), at);
      ++i_;
    } else {
      Emit("\\\\c", at);
    }
  }

  void OpenClass() {
    const size_t at = i_;
    inClass_ = true;
    afterClassEscape_ = false;
    last_ = Last::Atom;
    if (at + 1 < p_.size() && p_[at + 1] == '^') {
      // "[^" belongs to the opening; a "]" right after it closes the class ("[^]", "[]").
      Emit("[^", at);
      i_ += 2;
    } else if (at + 1 < p_.size() && (p_[at + 1] == ':' || p_[at + 1] == '.' || p_[at + 1] == '=')) {
      // A class opening and a plain ":", ".", "=": never a POSIX class.
      Emit("[", at);
      Emit("\\", at + 1);
      Emit(p_.substr(at + 1, 1), at + 1);
      i_ += 2;
    } else {
      Emit("[", at);
      ++i_;
    }
  }

  bool IsClassEscape(size_t at) const {
    return at + 1 < p_.size() && p_[at] == '\\' &&
           std::string_view("dDsSwW").find(p_[at + 1]) != std::string_view::npos;
  }

  // One item inside a class.
  void ClassItem() {
    const size_t at = i_;
    const char c = p_[at];
    if (c == '-' && (afterClassEscape_ || IsClassEscape(at + 1))) {
      // A hyphen next to a class escape is a hyphen: "[\w-.]" is \w, "-" and ".".
      Emit("\\-", at);
      afterClassEscape_ = false;
      ++i_;
      return;
    }
    afterClassEscape_ = IsClassEscape(at);
    if (c == ']') {
      inClass_ = false;
      Emit("]", at);
      ++i_;
      return;
    }
    if (c == '[' && at + 1 < p_.size() && (p_[at + 1] == ':' || p_[at + 1] == '.' || p_[at + 1] == '=')) {
      Emit("\\[", at);  // a plain "[": never a POSIX class
      ++i_;
      return;
    }
    if (c != '\\') {
      size_t n = text::SequenceAt(p_, at, nullptr);
      Emit(p_.substr(at, n), at);
      i_ += n;
      return;
    }
    if (at + 1 >= p_.size()) Fail(at, "\\ at end of pattern");
    const char e = p_[at + 1];
    i_ += 2;
    if (e == 'v') {
      Emit(HexByte(0x0B), at);
    } else if (e == 's') {
      Emit(kUnicodeBlanks, at);
    } else if (e == 'S') {
      Emit(kUnicodeNonBlanks, at);
    } else if (e == 'c') {
      Control(true);
    } else if (e == 'k' && hasNames_) {
      Fail(at, "\\k in a class");
    } else if (IsDigit(e)) {
      LegacyOctal();
    } else if (IsAsciiLetter(e) && std::string_view("bdDwWfnrtxu").find(e) == std::string_view::npos) {
      Emit(p_.substr(at + 1, 1), at);  // an identity escape: the letter itself ("\B" is "B")
    } else {
      size_t n = text::SequenceAt(p_, at + 1, nullptr);
      Emit(p_.substr(at, 1 + n), at);
      i_ = at + 1 + n;
    }
  }

  std::string_view p_;
  bool multiline_;
  size_t groups_ = 0;                    // capturing groups of the whole pattern
  bool hasNames_ = false;                // the pattern has a named group: "\k" must name one
  std::map<std::string, size_t> named_;  // the valid group names and their group numbers
  size_t captures_ = 0;                  // capturing groups opened before i_
  Translated t_;
  size_t i_ = 0;
  bool inClass_ = false;
  bool afterClassEscape_ = false;  // the item before is \d, \D, \s, \S, \w or \W in a class
  Last last_ = Last::Nothing;
  bool lazy_ = false;
  std::vector<Group> open_;  // the groups open at i_
};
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
    uint32_t options = jitted && ctx.jit() && !interpreterOnly ? 0 : PCRE2_NO_JIT;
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
  Translated translated = Translator(written, options.multiline).Run();
  const std::string& source = translated.to;
  if (source.size() > kMaxTranslatedLength) ThrowTooCostly("regular expression is too large");

  size_t room = StackRoom();
  if (room < kCompileStackReserve + 8 * kStackPerNestLevel) ThrowTooCostly("not enough stack left on this thread");
  auto nest =
      static_cast<uint32_t>(std::min<size_t>(kMaxParensNest, (room - kCompileStackReserve) / kStackPerNestLevel));

  pcre2_compile_context* cctx = pcre2_compile_context_create(nullptr);
  if (!cctx) ThrowOutOfMemory();
  pcre2_set_parens_nest_limit(cctx, nest);
  pcre2_set_newline(cctx, PCRE2_NEWLINE_ANYCRLF);  // CR and LF, as in the grammar (see Translator for ".")
  pcre2_set_compile_extra_options(cctx, kCompileExtraOptions);

  uint32_t flags = kCompileOptions;
  if (options.ignoreCase) flags |= PCRE2_CASELESS;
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
    ThrowSyntax(written, translated.from[std::min<size_t>(errorOffset, source.size())], why);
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

ScopedRegexInterpreter::ScopedRegexInterpreter() : previous_(interpreterOnly) { interpreterOnly = true; }
ScopedRegexInterpreter::~ScopedRegexInterpreter() { interpreterOnly = previous_; }

}  // namespace quillon::platform
