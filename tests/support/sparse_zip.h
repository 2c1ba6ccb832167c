#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/zip_builder.h"

// A zip archive on disk that opens with a large stored entry left as a hole
// (never written, so it takes no disk), then small stored entries: an archive
// of any size made in a moment.
namespace test_support {

struct SparseZipEntry {
  std::string name;
  std::string content;
};

inline void write_sparse_zip(const std::filesystem::path& path, const std::string& hole_name,
                             std::uint64_t hole_bytes, const std::vector<SparseZipEntry>& after) {
  if (hole_bytes >= 0xffffffffULL) throw std::runtime_error("the hole needs zip64");
  using zip_detail::put;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::string directory;
  std::uint64_t at = 0;
  std::uint16_t count = 0;
  const auto add = [&](const std::string& name, std::uint64_t size, std::uint32_t crc,
                       const std::string* content) {
    std::string local;
    put(local, 0x04034b50, 4);
    put(local, 20, 2);
    put(local, 0, 2);
    put(local, 0, 2);  // stored
    put(local, 0, 4);
    put(local, crc, 4);
    put(local, size, 4);
    put(local, size, 4);
    put(local, name.size(), 2);
    put(local, 0, 2);
    local += name;
    out.write(local.data(), static_cast<std::streamsize>(local.size()));
    if (content != nullptr) {
      out.write(content->data(), static_cast<std::streamsize>(content->size()));
    } else {
      out.seekp(static_cast<std::streamoff>(size), std::ios::cur);
    }
    put(directory, 0x02014b50, 4);
    put(directory, 20, 2);
    put(directory, 20, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 4);
    put(directory, crc, 4);
    put(directory, size, 4);
    put(directory, size, 4);
    put(directory, name.size(), 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 2);
    put(directory, 0, 4);
    put(directory, at, 4);
    directory += name;
    at += local.size() + size;
    ++count;
  };
  // The hole's bytes are never read back whole; its CRC is left at zero.
  add(hole_name, hole_bytes, 0, nullptr);
  for (const auto& entry : after)
    add(entry.name, entry.content.size(), crc32_of(entry.content), &entry.content);
  std::string end;
  put(end, 0x06054b50, 4);
  put(end, 0, 2);
  put(end, 0, 2);
  put(end, count, 2);
  put(end, count, 2);
  put(end, directory.size(), 4);
  put(end, at, 4);
  put(end, 0, 2);
  out.write(directory.data(), static_cast<std::streamsize>(directory.size()));
  out.write(end.data(), static_cast<std::streamsize>(end.size()));
  if (!out) throw std::runtime_error("writing the sparse zip failed");
}

}  // namespace test_support
