/* A member edits an address, from C, through quillon/quillon.h only: the rendering page builds
 * the address form with a FormValidator and commits it; the posting page checks what a browser
 * would post with a new validator holding a Host.ScriptingContext, refuses a tampered post and
 * hands a good one to AmmendLocation. The page reads the stored address itself (SQLite), as a
 * site's own pages read their records.
 * Usage: members_flow DATABASE_FILE (made by quillon-db init and seed). */
#define _POSIX_C_SOURCE 200809L /* strdup, strndup */

#include <quillon/quillon.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Counts failed checks. The program carries on after each one, and main turns a count above zero
   into exit status 1. */
static int failures = 0;

/* The condition is evaluated exactly once and before the message arguments, so a call inside it
   may fill variables that the message prints. The do-while wrapper makes the macro a single
   statement that takes a semicolon, also inside an if without braces. */
#define CHECK(cond, ...)                                  \
  do {                                                    \
    if (!(cond)) {                                        \
      fprintf(stderr, "members_flow: %s: ", #cond);       \
      fprintf(stderr, __VA_ARGS__);                       \
      fputc('\n', stderr);                                \
      ++failures;                                         \
    }                                                     \
  } while (0)

/* For failures after which the flow cannot continue, unlike CHECK. The description and source may
   be NULL, so both have a fallback. */
static void die(const char* what, const quillon_error* e) {
  fprintf(stderr, "members_flow: %s failed: %d %s (%s)\n", what, (int)e->number,
          e->description ? e->description : "", e->source ? e->source : "");
  exit(1);
}

/* The variant only points at s and copies nothing, so s must stay alive and unchanged until the
   call that receives it has returned. */
static quillon_variant text(const char* s) {
  quillon_variant v = {QUILLON_STRING, 0, {0}};
  v.v.str.data = s;
  v.v.str.size = strlen(s);
  return v;
}
static quillon_variant lng(int32_t n) {
  quillon_variant v = {QUILLON_LONG, 0, {0}};
  v.v.lng = n;
  return v;
}
static quillon_variant integer(int16_t n) {
  quillon_variant v = {QUILLON_INTEGER, 0, {0}};
  v.v.integer = n;
  return v;
}
/* True is stored as -1, the Automation convention, so results are tested against zero and not
   compared with 1. */
static quillon_variant boolean(int b) {
  quillon_variant v = {QUILLON_BOOLEAN, 0, {0}};
  v.v.boolean = b ? -1 : 0;
  return v;
}
/* Wraps the handle without taking it over; whoever created the object still has to release it. */
static quillon_variant object(quillon_object* o) {
  quillon_variant v = {QUILLON_OBJECT, 0, {0}};
  v.v.object = o;
  return v;
}

/* Returns only on success, so callers need no NULL test. Each handle obtained here is given back
   through release. */
static quillon_object* create(const char* prog_id) {
  quillon_object* o = NULL;
  quillon_error e = {0, NULL, NULL};
  if (quillon_create(prog_id, QUILLON_NUL_TERMINATED, &o, &e) != 0) die(prog_id, &e);
  return o;
}

static void release(quillon_object* o) {
  quillon_error e = {0, NULL, NULL};
  if (quillon_release(o, &e) != 0) die("release", &e);
}

/* Calls a method; `result` may be NULL. Any failure ends the program. */
static void call(quillon_object* o, const char* member, quillon_variant* args, size_t count, quillon_variant* result) {
  quillon_error e = {0, NULL, NULL};
  if (quillon_invoke(o, member, QUILLON_NUL_TERMINATED, QUILLON_METHOD, args, count, result, &e) != 0) die(member, &e);
}

/* The argument is this function's own copy, so anything the method writes back to it is lost;
   IsValid therefore goes through call with a variable that can be read afterwards. */
static void call1(quillon_object* o, const char* member, quillon_variant arg) { call(o, member, &arg, 1, NULL); }

/* A method's string result as a NUL-terminated copy the caller frees. */
static char* call_text(quillon_object* o, const char* member, quillon_variant* args, size_t count) {
  quillon_variant r = {QUILLON_EMPTY, 0, {0}};
  call(o, member, args, count, &r);
  if (r.kind != QUILLON_STRING) {
    fprintf(stderr, "members_flow: %s returned kind %d, not a string\n", member, (int)r.kind);
    exit(1);
  }
  /* The extra byte copies the terminating NUL, which this code expects directly after the string's
     data. The copy must be complete before the variant is cleared, because clearing gives up the
     original text. */
  char* copy = malloc(r.v.str.size + 1);
  memcpy(copy, r.v.str.data, r.v.str.size + 1);
  quillon_variant_clear(&r);
  return copy;
}

/* --- The site's own reads ------------------------------------------------------------------ */

enum { kIndividual, kDisplay, kDifferentiator, kAdd1, kAdd2, kAdd3, kTown, kCounty, kPostcode, kCountry, kCountryRef,
       kMain, kType, kComments, kColumns };

/* One address as text, indexed by the enum above. The enum's order must be the order of the SELECT
   list in read_address, and kColumns has to stay last because it serves as the column count. The
   strings belong to the struct until free_address. */
typedef struct {
  char* value[kColumns];
} stored_address;

/* The embedded engine's columns compare without regard to case as SQL Server's do; a plain
 * SQLite connection needs the collation to read them. */
static int compare_ci(void* unused, int a_size, const void* a, int b_size, const void* b) {
  (void)unused;
  /* The texts come with lengths and need not end in NUL, so only the shared length is compared. If
     that part is equal, the shorter text sorts first: "Ab" against "abc" gives 2 - 3 = -1. */
  int n = a_size < b_size ? a_size : b_size;
  int c = sqlite3_strnicmp(a, b, n);
  return c != 0 ? c : a_size - b_size;
}

/* Reads the first row only and treats an empty result like a failed statement, ending the program.
   The caller must provide room for `columns` pointers and later free the strings. */
static void read_row(sqlite3* db, const char* sql, char** out, int columns) {
  sqlite3_stmt* st = NULL;
  if (sqlite3_prepare_v2(db, sql, -1, &st, NULL) != SQLITE_OK || sqlite3_step(st) != SQLITE_ROW) {
    fprintf(stderr, "members_flow: %s: %s\n", sql, sqlite3_errmsg(db));
    exit(1);
  }
  for (int i = 0; i < columns; ++i) {
    const char* t = (const char*)sqlite3_column_text(st, i);
    /* SQLite's text pointer does not survive sqlite3_finalize, so each column is copied; a NULL
       column becomes an empty string. */
    out[i] = strdup(t ? t : "");
  }
  sqlite3_finalize(st);
}

/* Reads the one link row with ind_loc_ref 1, the number that AmmendLocation is later expected to
   return. Columns wrapped in ifnull arrive as an empty text or "0", so they can be passed on as
   form values. */
static void read_address(sqlite3* db, stored_address* a) {
  read_row(db,
           "SELECT ll.individual_ref, ifnull(l.display_name, ''), ifnull(ll.differentiator, ''), l.address1, "
           "ifnull(l.address2, ''), ifnull(l.address3, ''), l.town, ifnull(l.county, ''), l.postcode, "
           "ifnull(l.country, ''), ifnull(l.country_ref, 0), ll.main_location, ll.type, ifnull(ll.comments, '') "
           "FROM individual_loc ll JOIN location l ON l.location_ref = ll.location_ref WHERE ll.ind_loc_ref = 1",
           a->value, kColumns);
}

static void free_address(stored_address* a) {
  for (int i = 0; i < kColumns; ++i) free(a->value[i]);
}

/* --- What a browser posts for a form ------------------------------------------------------- */

typedef struct {
  /* Names and values are separate copies owned by this struct, paired by index; only the first
     `count` entries are set. */
  char* name[64];
  char* value[64];
  int count;
} fields;

static void add_field(fields* f, const char* name, size_t name_size, const char* value, size_t value_size) {
  /* A field beyond the 64th is dropped; if it is needed later, posted ends the program with the
     missing name. */
  if (f->count == 64) return;
  f->name[f->count] = strndup(name, name_size);
  f->value[f->count] = strndup(value, value_size);
  ++f->count;
}

/* The value of attribute `name` in the tag at [tag, end), or NULL; *size gets its length. */
static const char* attribute(const char* tag, const char* end, const char* name, size_t* size) {
  /* Looks for the name after white space and before an equals sign and a double quote, so "name"
     does not match inside "data-name". The result points into the HTML itself: it has no
     terminating NUL and its entities are not yet decoded. */
  size_t n = strlen(name);
  for (const char* p = tag; p + n + 2 < end; ++p) {
    if ((p[-1] == ' ' || p[-1] == '\t' || p[-1] == '\n') && strncmp(p, name, n) == 0 && p[n] == '=' &&
        p[n + 1] == '"') {
      const char* v = p + n + 2;
      const char* q = memchr(v, '"', (size_t)(end - v));
      if (!q) return NULL;
      *size = (size_t)(q - v);
      return v;
    }
  }
  return NULL;
}

/* Decodes the entities the form builders write, in place. */
static void decode(char* s) {
  static const char* entities[][2] = {{"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&#39;", "'"}, {"&amp;", "&"}};
  /* Decoding in place works because every entity is longer than the character it stands for, so
     the write position never overtakes the read position. Output is not scanned again: "&amp;lt;"
     becomes "&lt;" and not "<". */
  char* out = s;
  for (const char* in = s; *in;) {
    int replaced = 0;
    for (size_t i = 0; i < sizeof entities / sizeof entities[0]; ++i) {
      size_t n = strlen(entities[i][0]);
      if (strncmp(in, entities[i][0], n) == 0) {
        *out++ = entities[i][1][0];
        in += n;
        replaced = 1;
        break;
      }
    }
    /* An ampersand that begins none of the listed entities is copied like any other character. */
    if (!replaced) *out++ = *in++;
  }
  *out = '\0';
}

/* Named inputs (unticked check boxes and radios left out), text areas and each select's
 * selected option (else its first). */
static void browser_post(const char* html, fields* f) {
  for (const char* p = html; (p = strchr(p, '<')) != NULL; ++p) {
    const char* end = strchr(p, '>');
    if (!end) break;
    size_t name_size = 0, value_size = 0, type_size = 0;
    const char* name = attribute(p, end, "name", &name_size);
    /* Closing tags, table markup and unnamed controls have no name attribute and post nothing. */
    if (!name) continue;
    if (strncmp(p, "<input", 6) == 0) {
      const char* type = attribute(p, end, "type", &type_size);
      /* The type is not NUL-terminated, so its length is tested first; this also keeps a longer
         type that merely begins with "radio" from matching. */
      int tick = type && ((type_size == 8 && !strncmp(type, "checkbox", 8)) || (type_size == 5 && !strncmp(type, "radio", 5)));
      if (tick && !strstr(p, " checked")) continue;
      const char* value = attribute(p, end, "value", &value_size);
      add_field(f, name, name_size, value ? value : "", value ? value_size : 0);
    } else if (strncmp(p, "<textarea", 9) == 0) {
      const char* close = strstr(end, "</textarea>");
      if (!close) break;
      /* A text area's value is its content, not an attribute. The subtraction leaves out the ">"
         that `end` points at: for ">abc</textarea>" the distance is 4 and the size 3. */
      add_field(f, name, name_size, end + 1, (size_t)(close - end - 1));
    } else if (strncmp(p, "<select", 7) == 0) {
      const char* close = strstr(end, "</select>");
      if (!close) break;
      const char *chosen = NULL, *o = end;
      size_t chosen_size = 0;
      /* The comparison with `close` keeps the search from running into the options of a following
         select. */
      while ((o = strstr(o, "<option value=\"")) != NULL && o < close) {
        /* The 15 is the length of the searched text up to and including its opening quote. */
        const char* v = o + 15;
        const char* q = strchr(v, '"');
        /* The first option is taken provisionally, and one marked selected replaces it and ends
           the search. The mark must follow the value's closing quote directly, so this depends on
           how the form builders write their options. */
        if (!chosen || strncmp(q, "\" selected", 10) == 0) {
          chosen = v;
          chosen_size = (size_t)(q - v);
        }
        if (strncmp(q, "\" selected", 10) == 0) break;
        o = q;
      }
      add_field(f, name, name_size, chosen ? chosen : "", chosen ? chosen_size : 0);
    }
  }
  /* Values are decoded only after the scan and only in the copies, so a decoded "<" cannot be
     mistaken for a tag. */
  for (int i = 0; i < f->count; ++i) decode(f->value[i]);
}

/* Returns the address of the stored pointer, so set_posted can replace the string in the same
   slot. The first field with the name wins, and a missing one ends the program. */
static char** posted(fields* f, const char* name) {
  for (int i = 0; i < f->count; ++i)
    if (strcmp(f->name[i], name) == 0) return &f->value[i];
  fprintf(stderr, "members_flow: the form posts no field %s\n", name);
  exit(1);
}

static void set_posted(fields* f, const char* name, const char* value) {
  char** v = posted(f, name);
  /* The old string is freed before the new one is copied, so `value` must not point into the old
     string; main copies SysRef before changing it for that reason. */
  free(*v);
  *v = strdup(value);
}

static void free_fields(fields* f) {
  for (int i = 0; i < f->count; ++i) {
    free(f->name[i]);
    free(f->value[i]);
  }
  /* Resetting the count makes a second call free nothing and leaves the struct ready for use
     again. */
  f->count = 0;
}

/* --- The pages ----------------------------------------------------------------------------- */

enum { kLevel = 7 };

/* The rendering page: the form for the member's stored home address and the validator's
 * FormGuid; the validator is committed. The caller frees the HTML. */
static char* render(const char* connection, const stored_address* a, const char* type_list) {
  /* Every object of this page is created after quillon_request_begin and released before
     quillon_request_end; check and amend keep the same bracket, so the three behave as separate
     requests. */
  quillon_request_begin();
  quillon_object* page = create("quillon.address");
  quillon_object* show_text = create("CaprockDCT.Dictionary");
  quillon_object* web_config = create("CaprockDCT.Dictionary");
  quillon_object* validator = create("quillon.FormValidator");
  call1(page, "Connection", text(connection));
  call1(show_text, "LoadShowText", text(""));
  call1(web_config, "LoadWebConfig", text(""));
  call1(page, "TextID", lng(1));
  call1(page, "RemoteHostIP", text("192.0.2.10"));
  call1(page, "appDictShowText", object(show_text));
  call1(page, "appDictWebConfig", object(web_config));
  call1(validator, "Connection", text(connection));
  /* The checking page gives its new validator the same connection and the same Securita value. */
  call1(validator, "Securita", lng(kLevel));

  /* The order is that of BuildAddress's parameters. The text entries borrow from `a` and
     type_list, which outlive the call. The first flag word adds up to 4092 and the second to 576,
     both within the 16 bits of an integer variant. */
  quillon_variant args[] = {integer(4 | 8 | 16 | 32 | 64 | 128 | 256 | 512 | 1024 | 2048),
                            integer(64 | 512),
                            text(a->value[kDisplay]),
                            text(a->value[kDifferentiator]),
                            text(a->value[kAdd1]),
                            text(a->value[kAdd2]),
                            text(a->value[kAdd3]),
                            text(a->value[kTown]),
                            text(a->value[kCounty]),
                            text(a->value[kPostcode]),
                            text(a->value[kCountry]),
                            text(a->value[kCountryRef]),
                            lng(atoi(a->value[kType])),
                            text(type_list),
                            text(a->value[kMain]),
                            boolean(1),
                            text("INDIVIDUAL"),
                            lng(atoi(a->value[kIndividual])),
                            lng(1),
                            text(""),
                            text(a->value[kComments]),
                            text(""),
                            object(validator)};
  /* The validator travels along as the last argument, so the form has to be built before FormGuid
     is asked for and Commit is called. */
  char* rows = call_text(page, "BuildAddress", args, sizeof args / sizeof args[0]);
  char* guid = call_text(validator, "FormGuid", NULL, 0);
  call(validator, "Commit", NULL, 0, NULL);
  /* The validator's text joins the rows, so browser_post finds its fields together with the
     address fields. The extra byte is for the terminating NUL. */
  char* html = malloc(strlen(rows) + strlen(guid) + 1);
  strcpy(html, rows);
  strcat(html, guid);
  free(rows);
  free(guid);
  /* Released only after the last use, with the dependent objects before the page they were given
     to as the final one. */
  release(validator);
  release(web_config);
  release(show_text);
  release(page);
  quillon_request_end();
  return html;
}

/* The posting page's check; `reason` (freed by the caller) receives IsValid's answer text. */
static int check(const char* connection, const fields* post, char** reason) {
  quillon_request_begin();
  quillon_object* context = create("Host.ScriptingContext");
  /* Plays the part of the web server: each posted pair is put into the context before the
     validator sees it. */
  for (int i = 0; i < post->count; ++i) {
    quillon_variant field[] = {text(post->name[i]), text(post->value[i])};
    call(context, "AddFormField", field, 2, NULL);
  }
  quillon_object* validator = create("quillon.FormValidator");
  /* The validator gets its fields from this context, so it must be handed over before IsValid is
     called. */
  call1(validator, "OnStartPage", object(context));
  call1(validator, "Connection", text(connection));
  call1(validator, "Securita", lng(kLevel));
  quillon_variant name = text("");
  /* The flag lets IsValid write into the argument. It goes in as an empty text and comes back with
     the reason for a refusal, or still empty for a valid post. */
  name.flags = QUILLON_BYREF;
  quillon_variant valid = {QUILLON_EMPTY, 0, {0}};
  call(validator, "IsValid", &name, 1, &valid);
  CHECK(valid.kind == QUILLON_BOOLEAN, "IsValid returned kind %d", (int)valid.kind);
  CHECK(name.kind == QUILLON_STRING, "IsValid wrote back kind %d", (int)name.kind);
  *reason = strndup(name.v.str.data, name.v.str.size);
  /* The reason has been copied just above, so the variant's own text can be given up here. */
  quillon_variant_clear(&name);
  release(validator);
  release(context);
  quillon_request_end();
  /* The boolean is held in the variant itself, so it can still be read after the request has
     ended; any nonzero value means true. */
  return valid.v.boolean != 0;
}

/* The posting page's amendment with the posted values; LastError (freed by the caller) is left
 * in *last_error. */
static int32_t amend(const char* connection, fields* post, char** last_error) {
  quillon_request_begin();
  quillon_object* page = create("quillon.address");
  call1(page, "Connection", text(connection));
  /* The order is that of AmmendLocation's parameters. Nearly all values come from the posted
     fields, so a field missing from the rendered form ends the program here. The texts point into
     `post`, which must not change before the call returns. */
  quillon_variant args[] = {text(*posted(post, "EntityType")),
                            lng(atoi(*posted(post, "SysRef"))),
                            lng(atoi(*posted(post, "LocRef"))),
                            text(*posted(post, "DisplayName")),
                            text(*posted(post, "Differentiator")),
                            text(*posted(post, "Add1")),
                            text(*posted(post, "Add2")),
                            text(*posted(post, "Add3")),
                            text(*posted(post, "Town")),
                            text(*posted(post, "County")),
                            text(*posted(post, "Postcode")),
                            text(*posted(post, "Country")),
                            lng(atoi(*posted(post, "Cref"))),
                            text(*posted(post, "main_loc")),
                            lng(atoi(*posted(post, "LocType"))),
                            text(*posted(post, "AddValidate")),
                            boolean(0),
                            boolean(0),
                            lng(0),
                            lng(0),
                            lng(0),
                            lng(0),
                            text(*posted(post, "Comm")),
                            text("")};
  quillon_variant r = {QUILLON_EMPTY, 0, {0}};
  call(page, "AmmendLocation", args, sizeof args / sizeof args[0], &r);
  quillon_variant why = {QUILLON_EMPTY, 0, {0}};
  quillon_error e = {0, NULL, NULL};
  /* LastError is read from the same object that made the amendment, so this must happen before the
     page is released. It is fetched after success as well, to be at hand for the caller's message. */
  if (quillon_invoke(page, "LastError", QUILLON_NUL_TERMINATED, QUILLON_PROPERTY_GET, NULL, 0, &why, &e) != 0)
    die("LastError", &e);
  *last_error = strndup(why.v.str.data, why.v.str.size);
  quillon_variant_clear(&why);
  release(page);
  quillon_request_end();
  /* An answer of another kind becomes -999, which fails the caller's comparison with 1 instead of
     being read as a number. */
  return r.kind == QUILLON_LONG ? r.v.lng : -999;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: members_flow DATABASE_FILE\n");
    /* Exit status 2 marks wrong usage; a failed step or check gives 1 and a complete run 0. */
    return 2;
  }
  char connection[4096];
  /* The library opens the file through this connection text while the test reads the same file
     through its own SQLite handle, so stored values are checked independently of the library. */
  snprintf(connection, sizeof connection, "Data Source=%s", argv[1]);
  sqlite3* db = NULL;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) {
    fprintf(stderr, "members_flow: cannot open %s\n", argv[1]);
    return 1;
  }
  /* This must come before the first read: SQLite refuses a statement that needs a collation the
     connection does not know. */
  sqlite3_create_collation(db, "sqlserver_ci", SQLITE_UTF8, NULL, compare_ci);
  char* types[2];
  /* Two scalar subqueries put both type numbers into one row, home first, so read_row can fetch
     them together. A lookup code that is not found gives NULL and so an empty string. */
  read_row(db,
           "SELECT (SELECT l.lookup_ref FROM lookup l JOIN lookup_type t ON t.lookup_type_ref = l.lookup_type_ref "
           "WHERE t.lookup_type_code = 'LOCT' AND l.lookup_code = 'HOME'), (SELECT l.lookup_ref FROM lookup l JOIN "
           "lookup_type t ON t.lookup_type_ref = l.lookup_type_ref WHERE t.lookup_type_code = 'LOCT' AND "
           "l.lookup_code = 'WORK')",
           types, 2);
  char type_list[64];
  /* Type numbers 3 and 4, for example, would give "3,4". */
  snprintf(type_list, sizeof type_list, "%s,%s", types[0], types[1]);
  free(types[0]);
  free(types[1]);
  stored_address before;
  read_address(db, &before);

  char* html = render(connection, &before, type_list);
  /* The count has to start at zero, because add_field appends at that index. */
  fields post = {{0}, {0}, 0};
  browser_post(html, &post);
  free(html);
  /* This value is checked before anything is edited, because amend passes it on to AmmendLocation
     as posted. */
  CHECK(strcmp(*posted(&post, "AddValidate"), "Add1,Address:|Town,Town:|Postcode,Postcode:|") == 0, "AddValidate %s",
        *posted(&post, "AddValidate"));
  /* Edits to the visible fields must not make the validator refuse the post. The dash in the
     comment is a three-byte UTF-8 character, so non-ASCII text is followed into the database and
     back. */
  set_posted(&post, "Add1", "12 Station Road");
  set_posted(&post, "Town", "Woking");
  set_posted(&post, "Postcode", "GU21 4AA");
  set_posted(&post, "Comm", "Side door \xE2\x80\x93 blue");

  /* A tampered post: the hidden SysRef changed. Refused with its reason, nothing stored. */
  char* reason = NULL;
  /* A copy is needed because set_posted frees the string that posted points to. */
  char* sys_ref = strdup(*posted(&post, "SysRef"));
  set_posted(&post, "SysRef", "2");
  CHECK(!check(connection, &post, &reason), "a changed SysRef passed the check");
  CHECK(strcmp(reason, "SysRef  (single)") == 0, "reason \"%s\"", reason);
  free(reason);
  /* With the original SysRef back in place, the next check differs from the refused one in this
     field alone. It uses the same rendered form, so a refusal must not use that form up. */
  set_posted(&post, "SysRef", sys_ref);
  free(sys_ref);
  stored_address unchanged;
  /* The refused post is never handed to amend, so this shows that the check itself left the stored
     town alone. */
  read_address(db, &unchanged);
  CHECK(strcmp(unchanged.value[kTown], before.value[kTown]) == 0, "the refused post stored town %s",
        unchanged.value[kTown]);
  free_address(&unchanged);

  /* The good post passes, leaves the by-reference argument as it came, and is stored. */
  reason = NULL;
  /* check fills `reason` while the condition is evaluated, so the message can already print it. */
  CHECK(check(connection, &post, &reason), "the good post was refused: %s", reason);
  CHECK(strcmp(reason, "") == 0, "a valid post wrote \"%s\" back", reason);
  free(reason);
  char* last_error = NULL;
  int32_t link = amend(connection, &post, &last_error);
  CHECK(link == 1, "AmmendLocation returned %d, LastError %s", (int)link, last_error);
  free(last_error);
  /* Read again through the test's own connection, so the comparisons below see what reached the
     database file and not what the library reports. */
  stored_address after;
  read_address(db, &after);
  CHECK(strcmp(after.value[kAdd1], "12 Station Road") == 0, "address1 %s", after.value[kAdd1]);
  CHECK(strcmp(after.value[kTown], "Woking") == 0, "town %s", after.value[kTown]);
  CHECK(strcmp(after.value[kPostcode], "GU21 4AA") == 0, "postcode %s", after.value[kPostcode]);
  CHECK(strcmp(after.value[kComments], "Side door \xE2\x80\x93 blue") == 0, "comments %s", after.value[kComments]);
  free_address(&after);

  /* A released handle is refused, not followed. */
  quillon_object* gone = create("quillon.cMD5");
  /* The pointer is kept on purpose after the release, so that the next call can present a handle
     that is no longer valid. */
  release(gone);
  quillon_error e = {0, NULL, NULL};
  quillon_variant arg = text("abc");
  /* The member name is passed with its length, 3, where the helpers use QUILLON_NUL_TERMINATED.
     The library is called directly because `call` would end the program on the error 424 expected
     here. */
  CHECK(quillon_invoke(gone, "md5", 3, QUILLON_METHOD, &arg, 1, NULL, &e) == 424, "a released handle answered %d",
        (int)e.number);
  quillon_error_clear(&e);

  free_fields(&post);
  free_address(&before);
  sqlite3_close(db);
  /* The outcome is decided only after everything has been freed and closed, so a run with failed
     checks cleans up in the same way as a good one. */
  if (failures) return 1;
  printf("members_flow: the address was rendered, a tampered post refused and the good one stored (quillon %s)\n",
         quillon_version());
  return 0;
}
