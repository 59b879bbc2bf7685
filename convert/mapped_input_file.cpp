/*
 * Maps a range of an input file through one mapping object and one view of it. Map drops what an
 * earlier call held before it starts, so one object can serve several files in turn.
 */
#include "convert/mapped_input_file.h"

namespace vellox {

int MappedInputFile::Map(FileSystem& files, InputFile& file, std::uint32_t length,
                         std::uint64_t offset, std::uint32_t protection, std::uint32_t access) {
  Unmap();
  const std::optional<std::uint64_t> size = file.Size();
  if (!size) return files.LastError();
  const std::uint64_t mappingSize = (length != 0 && length > *size) ? length : *size;

  mapping_ = file.CreateMapping(protection, mappingSize);
  if (!mapping_) return files.LastError();

  // With length 0, a file of 1000 bytes and an offset of 200 give a view of 800.
  const std::uint32_t viewLength =
      length != 0 ? length : static_cast<std::uint32_t>(*size) - static_cast<std::uint32_t>(offset);
  view_ = mapping_->MapView(access, offset, viewLength);
  if (!view_) {
    // The code is read before the mapping is released, since releasing it may set another.
    const int error = files.LastError();
    mapping_.reset();
    return error;
  }
  length_ = viewLength;
  return 0;
}

int MappedInputFile::Unmap() {
  view_.reset();
  mapping_.reset();
  return 0;
}

}  // namespace vellox
