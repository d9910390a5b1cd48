/* quillon — public C interface.
 *
 * The late-bound interface of quillon.hpp for callers in C and in any language that can call
 * C (the Python package in bindings/python uses it through ctypes): create an object by name,
 * call its members by name, release it.
 *
 * Contract
 *  * Nothing crosses this interface as an exception or a crash. Every function that can fail
 *    returns 0 on success or the error's number (the numbers of quillon.hpp: 5 invalid argument,
 *    424 object required, 429 unknown class, 438 unknown member, 450 wrong number of
 *    arguments, ...) and, when `error` is not NULL, fills it (quillon_error_clear frees it).
 *    Null handles, handles already released, kinds outside quillon_kind, strings that are not
 *    UTF-8 and null pointers where a value is needed are refused that way.
 *  * Objects: quillon_object* is an opaque handle holding one reference to an object. Each
 *    handle the library gives out (quillon_create, an object inside a result or a by-reference
 *    argument) holds a reference of its own; quillon_addref adds one, quillon_release drops one
 *    and frees the handle with the last. A released handle is not reused for another object
 *    (a stale handle fails with 424 rather than reaching someone else's object). Two handles may
 *    name the same object.
 *  * Values: quillon_variant carries the kinds of quillon::Variant. Strings are UTF-8 with an
 *    explicit size, so a NUL inside a text survives. A variant the caller passes is only read.
 *    A variant the library fills (a result, a by-reference argument written back) owns its
 *    string and its object handle; quillon_variant_clear frees them. The library never frees
 *    what a variant held before it filled it.
 *  * Arguments by reference: an argument whose `flags` holds QUILLON_BYREF receives, when the
 *    call succeeds, the value the member left in it (for a member that does not declare it by
 *    reference, the value it was given, now owned by the caller like a result). A failed call
 *    writes nothing back.
 *  * Threads: as quillon.hpp states them. An object is created, used and released on one
 *    thread; every thread has its own context (connection string, text set, ...), shared by
 *    the objects of that thread; the application's dictionaries, once loaded, may be handed as
 *    arguments to objects of any thread. quillon_request_begin/quillon_request_end reset the
 *    calling thread's context around one request of a host that serves many. Releasing a handle
 *    while another thread uses it is a fault of the caller that the library cannot detect.
 *
 * Versions: QUILLON_C_ABI_VERSION grows with every incompatible change of this header;
 * quillon_abi_version() says which one the library implements.
 */
#ifndef QUILLON_H
#define QUILLON_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__) || defined(__clang__)
#define QUILLON_C_API __attribute__((visibility("default")))
#else
#define QUILLON_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QUILLON_C_ABI_VERSION 1

/* A size that asks the library to measure a NUL-terminated name (prog ids, member names). */
#define QUILLON_NUL_TERMINATED ((size_t)-1)

typedef struct quillon_object quillon_object;

/* The kinds of quillon::Variant, in the same order. */
typedef enum quillon_kind {
  QUILLON_EMPTY = 0,
  QUILLON_NULL = 1,
  QUILLON_BOOLEAN = 2,
  QUILLON_BYTE = 3,
  QUILLON_INTEGER = 4, /* 16-bit */
  QUILLON_LONG = 5,    /* 32-bit */
  QUILLON_DOUBLE = 6,
  QUILLON_DATE = 7,
  QUILLON_STRING = 8,
  QUILLON_OBJECT = 9,  /* a NULL handle is an object reference to nothing */
  QUILLON_MISSING = 10 /* an optional argument that is not passed */
} quillon_kind;

/* quillon_variant.flags: the argument receives the member's value (see the contract). */
#define QUILLON_BYREF 0x1

typedef struct quillon_string {
  const char* data; /* UTF-8; may be NULL when size is 0. The library's strings end in a NUL too. */
  size_t size;      /* in bytes, without a terminating NUL */
} quillon_string;

typedef struct quillon_variant {
  int32_t kind;  /* quillon_kind */
  int32_t flags; /* QUILLON_BYREF or 0 */
  union {
    int32_t boolean; /* 0 is False, anything else True; the library writes -1 for True */
    uint8_t byte;
    int16_t integer;
    int32_t lng;
    double dbl;
    double date; /* days since 30 December 1899, the time of day as the fraction */
    quillon_string str;
    quillon_object* object;
  } v;
} quillon_variant;

typedef enum quillon_call_kind {
  QUILLON_METHOD = 0,
  QUILLON_PROPERTY_GET = 1,
  QUILLON_PROPERTY_PUT = 2
} quillon_call_kind;

typedef struct quillon_error {
  int32_t number;    /* 0 after success */
  char* description; /* NUL-terminated UTF-8, owned by the struct; NULL only when memory ran out */
  char* source;      /* the same ("quillon.address", ...) */
} quillon_error;

/* The library's version ("0.1.0") and the C interface version it implements. */
QUILLON_C_API const char* quillon_version(void);
QUILLON_C_API int32_t quillon_abi_version(void);

/* Creates an object by programmatic name ("quillon.address", "CaprockDCT.Dictionary", ...;
 * letter case ignored) and stores its handle in *object (NULL on failure). 429 for a name no
 * class is registered under. */
QUILLON_C_API int32_t quillon_create(const char* prog_id, size_t prog_id_size, quillon_object** object,
                                     quillon_error* error);

/* Adds a reference to the handle / drops one (the last frees the handle and, when nothing
 * else holds the object, the object). */
QUILLON_C_API int32_t quillon_addref(quillon_object* object, quillon_error* error);
QUILLON_C_API int32_t quillon_release(quillon_object* object, quillon_error* error);

/* Calls a member by name (letter case ignored). `args` (count `arg_count`, NULL when 0) are in
 * declaration order; optional ones may be left off the end or passed as QUILLON_MISSING. A
 * property put takes the new value as its one argument. `result` (may be NULL) receives the
 * returned value; it is QUILLON_EMPTY after a failure. */
QUILLON_C_API int32_t quillon_invoke(quillon_object* object, const char* member, size_t member_size, int32_t call_kind,
                                     quillon_variant* args, size_t arg_count, quillon_variant* result,
                                     quillon_error* error);

/* Whether `member` of the object's class is a method (QUILLON_METHOD into *kind) or a
 * property (QUILLON_PROPERTY_GET), for bindings that call the one and read the other; 438 for
 * a name the class does not have. */
QUILLON_C_API int32_t quillon_member_kind(quillon_object* object, const char* member, size_t member_size, int32_t* kind,
                                          quillon_error* error);

/* The object's class name without the library prefix ("address", "FormValidator", ...); the
 * text stays valid for the life of the process. */
QUILLON_C_API int32_t quillon_class_name(quillon_object* object, quillon_string* name, quillon_error* error);

/* Frees what a variant filled by the library owns (its string, its handle) and makes it
 * QUILLON_EMPTY. NULL is allowed. */
QUILLON_C_API void quillon_variant_clear(quillon_variant* value);

/* Frees an error's texts and sets its number to 0. NULL is allowed. */
QUILLON_C_API void quillon_error_clear(quillon_error* error);

/* One request of a host that serves many requests on the same threads: both reset the calling
 * thread's context to its initial values (quillon::RequestScope). Call begin on the thread
 * that serves the request before its first object and end after its last; do not nest. */
QUILLON_C_API void quillon_request_begin(void);
QUILLON_C_API void quillon_request_end(void);

#ifdef __cplusplus
}
#endif

#endif /* QUILLON_H */
