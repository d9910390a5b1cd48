// The C interface of include/quillon/quillon.h over the C++ one.
//
// Handles: a quillon_object* is no pointer but a slot number and a generation, so that a null,
// made-up or released handle is recognised and refused instead of followed. Slots live in
// chunks that are allocated once and never moved or freed; finding a handle's object takes no
// lock (two loads and a compare with the handle the slot holds), creating and freeing a handle
// takes the table's mutex. A freed slot's generation moves on, so a stale handle never reaches
// the slot's next object, and a slot that holds no object matches no handle at all.
//
// Every entry point catches everything: C callers see a number and texts, never an exception.
#include <quillon/quillon.h>
#include <quillon/quillon.hpp>

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/dispatch.hpp"
#include "core/raise.hpp"
#include "core/text.hpp"

static_assert(sizeof(uintptr_t) >= 8, "handles hold a 32-bit slot number and a 32-bit generation");

namespace quillon::capi {
namespace {

constexpr std::string_view kSource = "quillon.capi";

constexpr uint64_t kNumberBits = 0xFFFFFFFFu;

struct Slot {
  // The bits of the handle that may use the slot: its generation above, the slot number (index
  // + 1) below. A slot without an object keeps the generation of its next handle above a slot
  // number of 0, which no handle that reaches the slot has.
  std::atomic<uint64_t> handle{uint64_t{1} << 32};
  std::atomic<uint32_t> refs{0};
  uint32_t nextFree = 0;  // slot number of the next free slot (0: none), under the table's mutex
  std::shared_ptr<Object> object;
};

class HandleTable {
 public:
  // Chunks for every 32-bit slot index, so that finding a handle needs no bound check. Of the
  // table of chunks (8 MiB, zero until used) only the pages of chunks in use are ever written.
  static constexpr uint32_t kChunkSlots = 4096;
  static constexpr uint32_t kMaxChunks = uint32_t{1} << 20;
  // The last chunk is never made: the slot number 0 of no handle leads into it.
  static constexpr uint32_t kMaxSlots = (kMaxChunks - 1) * kChunkSlots;

  quillon_object* Add(std::shared_ptr<Object> object) {
    std::lock_guard lock(mutex_);
    uint32_t index;
    if (freeHead_ != 0) {
      index = freeHead_ - 1;
      freeHead_ = SlotAt(index).nextFree;
    } else {
      if (used_ == kMaxSlots) Raise(err::kOutOfMemory, "too many object handles at once", kSource);
      index = used_++;
      if (index % kChunkSlots == 0) Chunk(index / kChunkSlots).store(new Slot[kChunkSlots], std::memory_order_release);
    }
    Slot& s = SlotAt(index);
    s.object = std::move(object);
    s.refs.store(1, std::memory_order_relaxed);
    const uint64_t bits = (s.handle.load(std::memory_order_relaxed) & ~kNumberBits) | (uint64_t{index} + 1);
    s.handle.store(bits, std::memory_order_release);
    return reinterpret_cast<quillon_object*>(static_cast<uintptr_t>(bits));
  }

  // The live slot of a handle, or nullptr.
  Slot* Find(const quillon_object* handle) const noexcept {
    const auto bits = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
    // Slot number 0 (no handle) wraps to the last index, whose chunk is never made.
    const uint32_t index = static_cast<uint32_t>(bits) - 1;
    Slot* chunk = Chunk(index / kChunkSlots).load(std::memory_order_acquire);
    if (!chunk) return nullptr;
    Slot& s = chunk[index % kChunkSlots];
    if (s.handle.load(std::memory_order_acquire) != bits) return nullptr;
    return &s;
  }

  // Drops one reference; the last frees the slot for a later handle of a new generation.
  void Release(Slot& s) {
    if (s.refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    std::shared_ptr<Object> last;
    {
      std::lock_guard lock(mutex_);
      const uint64_t bits = s.handle.load(std::memory_order_relaxed);
      const uint32_t next = static_cast<uint32_t>(bits >> 32) + 1;
      s.handle.store(uint64_t{next == 0 ? 1u : next} << 32, std::memory_order_release);  // free: slot number 0
      last = std::move(s.object);
      s.nextFree = freeHead_;
      freeHead_ = static_cast<uint32_t>(bits & kNumberBits);
    }
    // The object goes outside the lock: its destructor may release other objects.
  }

 private:
  Slot& SlotAt(uint32_t index) const {
    return Chunk(index / kChunkSlots).load(std::memory_order_relaxed)[index % kChunkSlots];
  }

  // Plain pointers read and written through atomic_ref: an array of a million std::atomic
  // would have each element's constructor run when the table is constant-initialized.
  std::atomic_ref<Slot*> Chunk(uint32_t n) const noexcept { return std::atomic_ref<Slot*>(chunks_[n]); }

  mutable Slot* chunks_[kMaxChunks] = {};  // first: Find reaches it at the table's own address
  std::mutex mutex_;
  uint32_t used_ = 0;      // slots ever handed out
  uint32_t freeHead_ = 0;  // slot number + 1 of the first free slot
};

// Never destroyed: objects still held by handles at exit stay as they are rather than being
// destroyed after the library's own statics. A static object rather than one on the heap, so
// that finding a handle loads no pointer to the table first.
union TableStorage {
  constexpr TableStorage() : table() {}
  ~TableStorage() {}
  HandleTable table;
};
constinit TableStorage g_storage;
inline HandleTable& Table() { return g_storage.table; }

// The refusals are out of line, so that the checks on every call stay a few instructions.
[[noreturn, gnu::cold, gnu::noinline]] void RefuseHandle(const quillon_object* handle) {
  Raise(err::kObjectRequired,
        handle ? "Object required: the handle is not a live object (released, or never created)"
               : "Object required: the handle is null",
        kSource);
}

[[noreturn, gnu::cold, gnu::noinline]] void RefuseNullName(const char* what) {
  Raise(err::kInvalidCall, std::string("Invalid procedure call or argument: the ") + what + " is null", kSource);
}

inline Slot& Live(const quillon_object* handle) {
  Slot* s = Table().Find(handle);
  if (!s) [[unlikely]]
    RefuseHandle(handle);
  return *s;
}

inline std::string_view Name(const char* text, size_t size, const char* what) {
  if (!text) [[unlikely]]
    RefuseNullName(what);
  return size == QUILLON_NUL_TERMINATED ? std::string_view(text) : std::string_view(text, size);
}

void CheckUtf8(std::string_view s, size_t argument) {
  for (size_t i = 0; i < s.size();) {
    const size_t n = text::SequenceAt(s, i, nullptr);
    if (n == 0)
      Raise(err::kInvalidCall,
            "Invalid procedure call or argument: argument " + std::to_string(argument) +
                " is not valid UTF-8 (at byte " + std::to_string(i) + ")",
            kSource);
    i += n;
  }
}

// The C++ value of a caller's variant (argument `argument`, 1-based).
Variant FromC(const quillon_variant& c, size_t argument) {
  switch (c.kind) {
    case QUILLON_EMPTY:
      return Variant();
    case QUILLON_NULL:
      return Variant::Null();
    case QUILLON_BOOLEAN:
      return Variant(c.v.boolean != 0);
    case QUILLON_BYTE:
      return Variant(c.v.byte);
    case QUILLON_INTEGER:
      return Variant(c.v.integer);
    case QUILLON_LONG:
      return Variant(c.v.lng);
    case QUILLON_DOUBLE:
      return Variant(c.v.dbl);
    case QUILLON_DATE:
      return Variant(Date{c.v.date});
    case QUILLON_STRING: {
      if (!c.v.str.data && c.v.str.size != 0)
        Raise(err::kInvalidCall,
              "Invalid procedure call or argument: argument " + std::to_string(argument) +
                  " is a string with no data and a size of " + std::to_string(c.v.str.size),
              kSource);
      const std::string_view s(c.v.str.data ? c.v.str.data : "", c.v.str.size);
      CheckUtf8(s, argument);
      return Variant(s);
    }
    case QUILLON_OBJECT:
      if (!c.v.object) return Variant(std::shared_ptr<Object>());
      return Variant(Live(c.v.object).object);
    case QUILLON_MISSING:
      return Variant::Missing();
    default:
      Raise(err::kInvalidCall,
            "Invalid procedure call or argument: argument " + std::to_string(argument) + " has no kind of value (" +
                std::to_string(c.kind) + ")",
            kSource);
  }
}

char* CopyText(std::string_view s) {
  auto* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (!p) throw std::bad_alloc();
  if (!s.empty()) std::memcpy(p, s.data(), s.size());
  p[s.size()] = '\0';
  return p;
}

// Fills a variant the caller will own from a C++ value, keeping its flags. The fields are
// written in place: a copy of a freshly built struct would stall on the partial writes.
[[gnu::always_inline]] inline void ToC(const Variant& v, quillon_variant& c) {
  c.kind = static_cast<int32_t>(v.type());
  c.v.str = quillon_string{nullptr, 0};
  switch (v.type()) {
    case VarType::Boolean:
      c.v.boolean = v.ToBool() ? -1 : 0;
      break;
    case VarType::Byte:
      c.v.byte = v.ToByte();
      break;
    case VarType::Integer:
      c.v.integer = v.ToInteger();
      break;
    case VarType::Long:
      c.v.lng = v.ToLong();
      break;
    case VarType::Double:
      c.v.dbl = v.ToDouble();
      break;
    case VarType::Date:
      c.v.date = v.ToDate().serial;
      break;
    case VarType::String:
      c.v.str.data = CopyText(v.AsString());
      c.v.str.size = v.AsString().size();
      break;
    case VarType::Object:
      if (auto o = v.ToObject()) {
        c.kind = QUILLON_EMPTY;  // until the handle exists
        c.v.object = Table().Add(std::move(o));
        c.kind = QUILLON_OBJECT;
      }
      break;
    default:
      break;
  }
}

[[gnu::noinline]] void FreeTexts(quillon_error& error) noexcept {
  std::free(error.description);
  std::free(error.source);
  error.description = error.source = nullptr;
}

// Frees what an error still holds from an earlier call and sets it to success; a call that
// fails fills it again.
inline void Clear(quillon_error* error) noexcept {
  if (!error) return;
  if (error->description || error->source) [[unlikely]]
    FreeTexts(*error);
  error->number = 0;
}

char* CopyOrNull(std::string_view s) noexcept {
  auto* p = static_cast<char*>(std::malloc(s.size() + 1));
  if (p) {
    std::memcpy(p, s.data(), s.size());
    p[s.size()] = '\0';
  }
  return p;
}

int32_t Fail(quillon_error* error, int32_t number, std::string_view description, std::string_view source) noexcept {
  if (error) {
    error->number = number;
    error->description = CopyOrNull(description);
    error->source = CopyOrNull(source);
  }
  return number;
}

// Turns the exception being handled into the caller's error; called from a catch block.
[[gnu::cold, gnu::noinline]] int32_t Caught(quillon_error* error) noexcept {
  try {
    try {
      throw;
    } catch (...) {
      RethrowAsError(kSource);
    }
  } catch (const Error& e) {
    return Fail(error, e.number(), e.description(), e.source());
  } catch (...) {
    return Fail(error, err::kInternal, Error::DefaultDescription(err::kInternal), kSource);
  }
}

// Runs `body` and turns whatever it throws into the caller's error.
template <class F>
int32_t Guarded(quillon_error* error, F&& body) noexcept {
  Clear(error);
  try {
    body();
    return 0;
  } catch (...) {
    return Caught(error);
  }
}

// A call of no kind, or arguments counted but not given.
[[noreturn, gnu::cold, gnu::noinline]] void RefuseCall(int32_t call_kind) {
  if (call_kind < QUILLON_METHOD || call_kind > QUILLON_PROPERTY_PUT)
    Raise(err::kInvalidCall, "Invalid procedure call or argument: " + std::to_string(call_kind) + " is no kind of call",
          kSource);
  Raise(err::kInvalidCall, "Invalid procedure call or argument: the arguments are null", kSource);
}

// Writes the by-reference arguments back; should one of them fail (out of memory), the result
// is emptied again and no argument changes. Kept out of line: most calls have none.
[[gnu::noinline]] void WriteBack(std::vector<Variant>& cargs, quillon_variant* args, size_t arg_count,
                                 quillon_variant* result) {
  std::vector<quillon_variant> written;
  try {
    for (size_t i = 0; i < arg_count && i < cargs.size(); ++i)
      if (args[i].flags & QUILLON_BYREF) {
        written.push_back(quillon_variant{QUILLON_EMPTY, args[i].flags, {}});
        ToC(cargs[i], written.back());
      }
  } catch (...) {
    quillon_variant_clear(result);
    for (auto& w : written) quillon_variant_clear(&w);
    throw;
  }
  size_t next = 0;
  for (size_t i = 0; i < arg_count && i < cargs.size(); ++i)
    if (args[i].flags & QUILLON_BYREF) args[i] = written[next++];
}

// The argument list of every call without arguments, shared by all threads. The dispatcher
// checks the count of the arguments first, and members only read and assign the arguments
// they are given, so an empty list is never written. Never destroyed, like the table.
union NoArgs {
  constexpr NoArgs() : list() {}
  ~NoArgs() {}
  std::vector<Variant> list;
};
constinit NoArgs g_noArgs;

// Out of line: its conversions and allocations would crowd the registers of the short way.
[[gnu::noinline]] void FillOther(const Variant& v, quillon_variant& c) { ToC(v, c); }

// Fills the result of a call from a C++ value: the most common kinds in place, the rest through
// ToC.
[[gnu::always_inline]] inline void FillResult(const Variant& v, quillon_variant& c) {
  if (v.type() == VarType::Long) [[likely]] {
    c.kind = QUILLON_LONG;
    c.flags = 0;
    c.v.lng = v.As<int32_t>();
    c.v.str.size = 0;  // what the caller's variant held is not seen as a string's size
  } else if (v.type() == VarType::Boolean) {
    c.kind = QUILLON_BOOLEAN;
    c.flags = 0;
    c.v.str = quillon_string{nullptr, 0};
    c.v.boolean = v.As<bool>() ? -1 : 0;
  } else {
    c.flags = 0;
    FillOther(v, c);
  }
}

// A call with arguments, or one that fails a check: converts the arguments, calls, fills the
// result and writes the by-reference arguments back. Out of line, so that the short way of a
// call without arguments keeps a small frame.
[[gnu::noinline]] int32_t InvokeGeneral(quillon_object* object, const char* member, size_t member_size,
                                        int32_t call_kind, quillon_variant* args, size_t arg_count,
                                        quillon_variant* result, quillon_error* error) noexcept {
  if (result) *result = quillon_variant{};
  const int32_t number = Guarded(error, [&] {
    Slot& s = Live(object);
    const std::string_view name = Name(member, member_size, "member name");
    if (call_kind < QUILLON_METHOD || call_kind > QUILLON_PROPERTY_PUT || (arg_count != 0 && !args))
      RefuseCall(call_kind);
    std::vector<Variant> cargs;
    if (arg_count != 0) {
      cargs.reserve(arg_count);
      for (size_t i = 0; i < arg_count; ++i) cargs.push_back(FromC(args[i], i + 1));
    }
    // The handle's reference keeps the object alive through the call.
    Variant r = s.object->Invoke(name, static_cast<CallKind>(call_kind), cargs);

    // The result first, then the arguments written back.
    if (result) ToC(r, *result);
    for (size_t i = 0; i < arg_count && i < cargs.size(); ++i)
      if (args[i].flags & QUILLON_BYREF) return WriteBack(cargs, args, arg_count, result);
  });
  // A failure leaves nothing owned in the result (ToC gives it a string or a handle last, and
  // a failed write-back clears it), but may leave the kind ToC had begun to fill.
  if (number != 0 && result) *result = quillon_variant{};
  return number;
}

// A call without arguments whose member name is NUL-terminated: measures it and calls again.
[[gnu::noinline]] int32_t InvokeMeasured(quillon_object* object, const char* member, int32_t call_kind,
                                         quillon_variant* result, quillon_error* error) noexcept {
  return quillon_invoke(object, member, std::strlen(member), call_kind, nullptr, 0, result, error);
}

}  // namespace
}  // namespace quillon::capi

using namespace quillon;
using namespace quillon::capi;

extern "C" {

const char* quillon_version(void) { return QUILLON_VERSION_STRING; }

int32_t quillon_abi_version(void) { return QUILLON_C_ABI_VERSION; }

int32_t quillon_create(const char* prog_id, size_t prog_id_size, quillon_object** object, quillon_error* error) {
  if (object) *object = nullptr;
  return Guarded(error, [&] {
    const std::string_view name = Name(prog_id, prog_id_size, "class name");
    if (!object) Raise(err::kInvalidCall, "Invalid procedure call or argument: nowhere to store the object", kSource);
    *object = Table().Add(CreateObject(name));
  });
}

int32_t quillon_addref(quillon_object* object, quillon_error* error) {
  return Guarded(error, [&] {
    Slot& s = Live(object);
    uint32_t refs = s.refs.load(std::memory_order_relaxed);
    do {
      if (refs == UINT32_MAX) Raise(err::kOverflow, "Overflow: the handle holds too many references", kSource);
    } while (!s.refs.compare_exchange_weak(refs, refs + 1, std::memory_order_relaxed));
  });
}

int32_t quillon_release(quillon_object* object, quillon_error* error) {
  return Guarded(error, [&] { Table().Release(Live(object)); });
}

int32_t quillon_invoke(quillon_object* object, const char* member, size_t member_size, int32_t call_kind,
                       quillon_variant* args, size_t arg_count, quillon_variant* result, quillon_error* error) {
  // A call without arguments on a live handle, the most common one, takes the short way: no
  // argument conversion and nothing to write back. Everything else goes the general way, which
  // makes every check again and refuses what fails one.
  Slot* s = Table().Find(object);
  if (!s || !member || arg_count != 0 || static_cast<uint32_t>(call_kind) > QUILLON_PROPERTY_PUT) [[unlikely]]
    return InvokeGeneral(object, member, member_size, call_kind, args, arg_count, result, error);
  // A name to measure comes back here measured: no other call on the short way before Invoke,
  // so that its frame keeps only the result and the error across it.
  if (member_size == QUILLON_NUL_TERMINATED) [[unlikely]]
    return InvokeMeasured(object, member, call_kind, result, error);
  try {
    // The handle's reference keeps the object alive through the call.
    const Variant r =
        s->object->Invoke(std::string_view(member, member_size), static_cast<CallKind>(call_kind), g_noArgs.list);
    assert(g_noArgs.list.empty());
    if (result) FillResult(r, *result);
    // The error is cleared after the call, not before: nothing is live across the call that
    // need not be.
    Clear(error);
    return 0;
  } catch (...) {
    if (result) *result = quillon_variant{};  // nothing in it is owned yet: it is filled last
    Clear(error);
    return Caught(error);
  }
}

int32_t quillon_member_kind(quillon_object* object, const char* member, size_t member_size, int32_t* kind,
                            quillon_error* error) {
  if (kind) *kind = QUILLON_METHOD;
  return Guarded(error, [&] {
    Slot& s = Live(object);
    const std::string_view name = Name(member, member_size, "member name");
    if (!kind) Raise(err::kInvalidCall, "Invalid procedure call or argument: nowhere to store the kind", kSource);
    const MemberInfo* m = s.object->Class().Find(name);
    if (!m)
      Raise(err::kNoMember,
            "Object doesn't support this property or method: '" + std::string(name) + "' is not a member of " +
                std::string(s.object->ClassName()),
            "quillon." + std::string(s.object->ClassName()));
    *kind = m->kind == MemberKind::Method ? QUILLON_METHOD : QUILLON_PROPERTY_GET;
  });
}

int32_t quillon_class_name(quillon_object* object, quillon_string* name, quillon_error* error) {
  if (name) *name = quillon_string{};
  return Guarded(error, [&] {
    Slot& s = Live(object);
    if (!name) Raise(err::kInvalidCall, "Invalid procedure call or argument: nowhere to store the name", kSource);
    const std::string_view n = s.object->ClassName();
    *name = quillon_string{n.data(), n.size()};
  });
}

void quillon_variant_clear(quillon_variant* value) {
  if (!value) return;
  if (value->kind == QUILLON_STRING) {
    std::free(const_cast<char*>(value->v.str.data));
  } else if (value->kind == QUILLON_OBJECT && value->v.object) {
    if (Slot* s = Table().Find(value->v.object)) {
      try {
        Table().Release(*s);
      } catch (...) {
        // Only the table's mutex can fail here; the handle is then left as it is.
      }
    }
  }
  *value = quillon_variant{};
}

void quillon_error_clear(quillon_error* error) { Clear(error); }

void quillon_request_begin(void) { RequestScope::ResetThreadContext(); }

void quillon_request_end(void) { RequestScope::ResetThreadContext(); }

}  // extern "C"
