#include "models/deflate_once.h"

namespace vellox::testing {

std::vector<unsigned char> DeflateOnce(z_stream& stream, const std::vector<unsigned char>& data,
                                       std::size_t room, int* status) {
  std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(data.size())) + room);
  // zlib never writes through next_in; the cast only meets its pre-const signature.
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  if (status != nullptr) *status = result;
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace vellox::testing
