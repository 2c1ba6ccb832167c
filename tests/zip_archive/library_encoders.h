#pragma once

#include <bzlib.h>
#include <lzma.h>
#include <zstd.h>

#include <stdexcept>
#include <string>
#include <string_view>

// The compressed forms a zip writer stores for bzip2, LZMA, xz and
// Zstandard entries, made with the same libraries' encoders.
namespace zip_test {

inline std::string bzip2(std::string_view content) {
  unsigned int size = static_cast<unsigned int>(content.size() + content.size() / 100 + 600);
  std::string out(size, '\0');
  if (BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(content.data()),
                               static_cast<unsigned int>(content.size()), 9, 0, 0) != BZ_OK) {
    throw std::runtime_error("bzip2");
  }
  out.resize(size);
  return out;
}

inline std::string xz(std::string_view content) {
  std::string out(lzma_stream_buffer_bound(content.size()), '\0');
  std::size_t written = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                              reinterpret_cast<const std::uint8_t*>(content.data()), content.size(),
                              reinterpret_cast<std::uint8_t*>(out.data()), &written,
                              out.size()) != LZMA_OK) {
    throw std::runtime_error("xz");
  }
  out.resize(written);
  return out;
}

// zip's LZMA form: version 9.20, 5 properties bytes, the stream with its
// end marker (set flag bit 1 on the entry).
inline std::string zip_lzma(std::string_view content) {
  lzma_options_lzma options{};
  if (lzma_lzma_preset(&options, 6)) throw std::runtime_error("lzma preset");
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&stream, &options) != LZMA_OK) throw std::runtime_error("lzma");
  std::string alone(content.size() + content.size() / 2 + 1024, '\0');
  stream.next_in = reinterpret_cast<const std::uint8_t*>(content.data());
  stream.avail_in = content.size();
  stream.next_out = reinterpret_cast<std::uint8_t*>(alone.data());
  stream.avail_out = alone.size();
  const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
  alone.resize(alone.size() - stream.avail_out);
  lzma_end(&stream);
  if (status != LZMA_STREAM_END) throw std::runtime_error("lzma code");
  // .lzma: 5 properties bytes, 8 size bytes, the stream.
  return std::string("\x09\x14\x05\x00", 4) + alone.substr(0, 5) + alone.substr(13);
}

inline std::string zstd(std::string_view content) {
  std::string out(ZSTD_compressBound(content.size()), '\0');
  const std::size_t written =
      ZSTD_compress(out.data(), out.size(), content.data(), content.size(), 3);
  if (ZSTD_isError(written)) throw std::runtime_error("zstd");
  out.resize(written);
  return out;
}

}  // namespace zip_test
