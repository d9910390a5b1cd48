// The zip layer of the .docx engine, on libzip. Archives are read into memory part by part
// (each bounded) and written by building the whole archive in memory, then writing it to a
// temporary file beside the target and renaming that into place.
#include "documents/docx_package.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "core/raise.hpp"
#include "platform/temp_name.hpp"

namespace quillon::documents {
namespace {

// Turns a zip archive into a list of named parts and back. ReadPackage and WritePackage share no
// state; failures they detect in libzip or the file system go to Fail, which raises err::kDocument
// with the path in the message. The small closer types release libzip handles while that error
// unwinds. When writing, the order matters: the archive must be closed before its bytes can be
// read back, and the target is touched only by the final rename.
constexpr std::string_view kSource = "quillon.documents";

[[noreturn]] void Fail(std::string description) { Raise(err::kDocument, std::move(description), kSource); }

// The text belongs to the error object, so it is copied into a string before that object is
// cleaned up.
std::string ZipErrorText(zip_error_t* e) {
  const char* t = zip_error_strerror(e);
  return t ? t : "unknown zip error";
}

// Discarding frees the archive without writing anything, which suits both a read-only archive and
// a new one abandoned halfway.
struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
struct ErrorHolder {
  zip_error_t e;
  ErrorHolder() { zip_error_init(&e); }
  ~ErrorHolder() { zip_error_fini(&e); }
};

}  // namespace

std::vector<Part> ReadPackage(const std::string& path) {
  int code = 0;
  std::unique_ptr<zip_t, ArchiveCloser> z(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
  if (!z) {
    // A missing file gets its own message. One that exists but cannot be opened falls through to
    // the general message with libzip's reason.
    if (code == ZIP_ER_NOENT || code == ZIP_ER_OPEN) {
      std::error_code ec;
      if (!std::filesystem::exists(path, ec)) Fail("The template " + path + " does not exist");
    }
    ErrorHolder e;
    // zip_open reports only a number, so an error object is built from it to obtain the text.
    zip_error_init_with_code(&e.e, code);
    Fail("The template " + path + " is not a .docx or .dotx package (zip archive): " + ZipErrorText(&e.e));
  }
  const zip_int64_t count = zip_get_num_entries(z.get(), 0);
  if (count < 0) Fail("The template " + path + " has an unreadable zip directory");
  if (static_cast<uint64_t>(count) > kMaxParts)
    Fail("The template " + path + " has " + std::to_string(count) + " parts; at most " + std::to_string(kMaxParts) +
         " are read");
  std::vector<Part> parts;
  std::set<std::string> seen;
  size_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      Fail("The template " + path + " has an unreadable zip entry");
    std::string name = st.name;
    // Names ending in "/" are directory entries and hold no data.
    if (!name.empty() && name.back() == '/') continue;
    if (!name.empty() && name.front() == '/') name.erase(0, 1);
    const std::string where = "The template " + path + ": part " + name;
    // Checked after the leading "/" is removed, so "/word/document.xml" and "word/document.xml"
    // count as the same part.
    if (!seen.insert(name).second) Fail(where + " appears twice");
    // Refuses an entry by its declared size before inflating it. The size may be absent or untrue,
    // so the loop below counts the real bytes too.
    if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxPartBytes)
      Fail(where + " expands to " + std::to_string(st.size) + " bytes; a part may hold at most " +
           std::to_string(kMaxPartBytes));
    std::unique_ptr<zip_file_t, FileCloser> f(zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0));
    if (!f) Fail(where + " cannot be read: " + ZipErrorText(zip_get_error(z.get())));
    Part part{name, {}};
    char buffer[65536];
    for (;;) {
      const zip_int64_t n = zip_fread(f.get(), buffer, sizeof buffer);
      if (n < 0) Fail(where + " cannot be inflated: " + ZipErrorText(zip_file_get_error(f.get())));
      if (n == 0) break;
      // Tested before appending, so a part in memory never exceeds the limit; exactly
      // kMaxPartBytes is still accepted.
      if (part.data.size() + static_cast<size_t>(n) > kMaxPartBytes)
        Fail(where + " expands past " + std::to_string(kMaxPartBytes) + " bytes, the most a part may hold");
      // The total runs across all parts. Four parts of 32 MiB reach exactly 128 MiB and pass; the
      // first byte of a fifth part is refused.
      if (total + static_cast<size_t>(n) > kMaxPackageBytes)
        Fail("The template " + path + " expands past " + std::to_string(kMaxPackageBytes) +
             " bytes, the most a package may hold");
      part.data.append(buffer, static_cast<size_t>(n));
      total += static_cast<size_t>(n);
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

void WritePackage(const std::string& path, const std::vector<Part>& parts) {
  const std::string where = "SaveAs " + path;
  ErrorHolder e;
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &e.e);
  if (!buffer) Fail(where + ": " + ZipErrorText(&e.e));
  // The archive takes over one reference to the buffer and drops it on closing. This extra one,
  // freed by holder, keeps the finished bytes available afterwards.
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> holder(buffer, zip_source_free);
  std::unique_ptr<zip_t, ArchiveCloser> z(zip_open_from_source(buffer, ZIP_TRUNCATE, &e.e));
  if (!z) Fail(where + ": " + ZipErrorText(&e.e));
  for (const Part& p : parts) {
    // The final 0 leaves the data owned by the caller, and libzip does not copy it. The parts must
    // stay alive and unchanged until zip_close, which reads and compresses them.
    zip_source_t* s = zip_source_buffer(z.get(), p.data.data(), p.data.size(), 0);
    if (!s) Fail(where + ": " + ZipErrorText(zip_get_error(z.get())));
    // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry, so the last part of that
    // name wins. The archive owns the source only on success; after a failure it must be freed
    // here.
    const zip_int64_t index = zip_file_add(z.get(), p.name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(s);
      Fail(where + ": " + ZipErrorText(zip_get_error(z.get())));
    }
    // The fastest deflate level: a statement's parts are small, and saving is on a page's time.
    if (zip_set_file_compression(z.get(), static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1) != 0)
      Fail(where + ": " + ZipErrorText(zip_get_error(z.get())));
  }
  // A failed close leaves the archive open, and the deleter then discards it. A successful one has
  // already freed it, so the pointer is released to avoid a second free.
  if (zip_close(z.get()) != 0) Fail(where + ": " + ZipErrorText(zip_get_error(z.get())));
  z.release();  // closed

  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0)
    Fail(where + ": " + ZipErrorText(zip_source_error(buffer)));
  std::string bytes(static_cast<size_t>(st.size), '\0');
  const zip_int64_t n = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  if (n < 0 || static_cast<uint64_t>(n) != st.size) Fail(where + ": the archive could not be read back");

  // A temporary file beside the target, made exclusively so that no other file is replaced.
  const std::filesystem::path target(path);
  // A bare name such as "out.docx" has no parent path, so the current folder is used.
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = (folder / platform::TempName()).string();
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // Only a name already taken is worth another try; any other error ends the loop at once.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) Fail(where + ": no temporary file can be made in " + folder.string() + ": " + std::strerror(errno));
  bool written = true;
  // write may accept fewer bytes than asked, so off advances by what was taken. An interrupted
  // call is repeated from the same place.
  for (size_t off = 0; off < bytes.size() && written;) {
    const ssize_t w = ::write(fd, bytes.data() + off, bytes.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0)
      written = false;
    else
      off += static_cast<size_t>(w);
  }
  // close can change errno, so the code of a failed write is kept from before it.
  const int writeErrno = errno;
  if (::close(fd) != 0) written = false;
  // The rename runs only after a complete write and a successful close. Source and target share a
  // folder, so the new file replaces the old in one step and a failure leaves the old one in
  // place.
  if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
    // Read before unlink, which may set errno itself.
    const int saved = written ? errno : writeErrno;
    ::unlink(temp.c_str());
    Fail(where + ": the file cannot be written: " + std::strerror(saved));
  }
}

}  // namespace quillon::documents
