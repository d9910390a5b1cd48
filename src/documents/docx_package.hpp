// Private header: the zip package of a .docx or .dotx file, read with limits and written
// whole.
//
// ReadPackage refuses (err::kDocument, the file and the part named) anything that is not a
// zip archive, more than kMaxParts parts, a part larger than kMaxPartBytes or parts larger
// than kMaxPackageBytes together. Sizes are checked against the archive's directory first and
// again while inflating, so an entry that claims to be small cannot expand past the limits.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quillon::documents {

inline constexpr size_t kMaxParts = 2000;
inline constexpr size_t kMaxPartBytes = 32u << 20;
inline constexpr size_t kMaxPackageBytes = 128u << 20;

struct Part {
  std::string name;  // as in the archive, without a leading "/"
  std::string data;
};

// The parts of the archive at `path`, in archive order; directories are left out.
std::vector<Part> ReadPackage(const std::string& path);

// Writes the parts as a new archive at `path` (replacing what is there) through a temporary
// file in the same folder, which is removed again when writing fails.
void WritePackage(const std::string& path, const std::vector<Part>& parts);

}  // namespace quillon::documents
