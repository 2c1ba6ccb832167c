#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace platform::standin {

// A zlib stream of PNG scanlines made for screen pictures, one row at a
// time: each run of bytes that repeats the pixel before it or the row above
// it becomes back-references, every other byte a literal, all in one block of
// deflate's fixed codes. Any inflater reads it; on a screen of windows it is
// many times faster than zlib's fastest level, on a photograph larger.
// Only two rows are held, so no copy of the whole picture is made.
class ScreenDeflate {
 public:
  // The most bytes the stream of `rows` rows of `row_bytes` each can take.
  static std::size_t bound(std::size_t row_bytes, std::size_t rows);

  // Writes into `out`, which holds at least bound() bytes for the rows given.
  ScreenDeflate(std::size_t row_bytes, std::uint8_t* out);

  // Where the next row's bytes (its filter byte first) go before push_row().
  std::span<std::uint8_t> next_row() { return current_; }
  void push_row();
  // Ends the stream; answers the bytes written.
  std::size_t finish();

 private:
  class Bits {
   public:
    explicit Bits(std::uint8_t* out) : out_(out) {}
    void put(std::uint32_t bits, int count);
    std::uint8_t* pad();  // to a whole byte; answers where the next byte goes

   private:
    std::uint8_t* out_;
    std::uint64_t pending_ = 0;
    int count_ = 0;
  };

  void put_repeat(std::size_t length, bool from_row_above);

  std::size_t row_bytes_;
  std::uint8_t* out_;
  Bits bits_;
  std::vector<std::uint8_t> current_;
  std::vector<std::uint8_t> above_;
  bool has_row_above_ = false;
  // The code of a reference to the row above; no bits when it lies beyond
  // deflate's 32 KiB window.
  std::uint32_t row_above_bits_ = 0;
  int row_above_bit_count_ = 0;
  std::uint32_t adler_ = 1;
};

}  // namespace platform::standin
