// Build step: turns the renderer's build output folder into the embedded asset
// table (Brotli records, perfect-hash index, content-security hashes) as one
// C++ source file.
//
//   asset_table_generator <input folder> <output .cpp> <symbol>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "src/embedded_assets/asset_path_hash.h"

namespace fs = std::filesystem;
using velquist_lib::embedded_assets::AssetPathHash;
using velquist_lib::embedded_assets::displace_asset_slot;
using velquist_lib::embedded_assets::hash_asset_path;

namespace {

constexpr int brotli_window_bits = 22;
constexpr int brotli_quality = 9;
constexpr std::size_t keys_per_bucket = 4;
constexpr std::string_view startup_failure_bootstrap_path =
    "/startup-failure-bootstrap.generated.js";

struct Pair {
  std::uint32_t d1 = 0;
  std::uint32_t d2 = 0;
};

struct Index {
  std::uint64_t seed = 0;
  std::vector<Pair> pairs;
  std::vector<std::size_t> slot_of_key;  // key position -> slot
};

std::optional<Index> try_build_index(const std::vector<std::string>& keys, std::uint64_t seed) {
  const std::size_t n = keys.size();
  Index index;
  index.seed = seed;
  if (n == 0) return index;
  const std::size_t bucket_count = (n + keys_per_bucket - 1) / keys_per_bucket;
  std::vector<AssetPathHash> hashes;
  std::vector<std::vector<std::size_t>> buckets(bucket_count);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(hash_asset_path(keys[i], seed));
    buckets[hashes.back().bucket % bucket_count].push_back(i);
  }
  std::vector<std::size_t> order(bucket_count);
  for (std::size_t i = 0; i < bucket_count; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return buckets[a].size() > buckets[b].size();
  });
  index.pairs.assign(bucket_count, Pair{});
  index.slot_of_key.assign(n, 0);
  std::vector<bool> taken(n, false);
  const auto size = static_cast<std::uint32_t>(n);
  for (std::size_t bucket : order) {
    if (buckets[bucket].empty()) continue;
    bool placed = false;
    for (std::uint32_t d1 = 0; d1 < size && !placed; ++d1) {
      for (std::uint32_t d2 = 0; d2 < size && !placed; ++d2) {
        std::vector<std::size_t> slots;
        bool clash = false;
        for (std::size_t key : buckets[bucket]) {
          const std::size_t slot = displace_asset_slot(hashes[key], d1, d2, size);
          if (taken[slot] || std::find(slots.begin(), slots.end(), slot) != slots.end()) {
            clash = true;
            break;
          }
          slots.push_back(slot);
        }
        if (clash) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          index.slot_of_key[buckets[bucket][k]] = slots[k];
        }
        index.pairs[bucket] = Pair{d1, d2};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return index;
}

Index build_index(const std::vector<std::string>& keys) {
  std::uint64_t seed = 0x5eed0f7e11a55e75ULL;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    if (auto index = try_build_index(keys, seed)) return *index;
    seed = velquist_lib::embedded_assets::mix_asset_hash(seed + 1);
  }
  std::cerr << "asset table: no perfect hash found\n";
  std::exit(1);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string brotli_compress(const std::string& plain) {
  std::size_t out_size = BrotliEncoderMaxCompressedSize(plain.size());
  if (out_size == 0) out_size = plain.size() + 1024;
  std::string out(out_size, '\0');
  if (!BrotliEncoderCompress(brotli_quality, brotli_window_bits, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &out_size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    std::cerr << "asset table: brotli compression failed\n";
    std::exit(1);
  }
  out.resize(out_size);
  return out;
}

std::string csp_sha256_source(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &digest_size, EVP_sha256(), nullptr);
  unsigned char base64[64];
  const int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
  return "'sha256-" +
         std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The texts between the opening and closing tag of every script element
// without a src attribute; only non-empty ones count.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  const std::string folded = lower(html);
  std::size_t at = 0;
  while ((at = folded.find("<script", at)) != std::string::npos) {
    const std::size_t tag_end = folded.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::string tag = folded.substr(at, tag_end - at);
    const std::size_t close = folded.find("</script", tag_end);
    if (close == std::string::npos) break;
    const bool has_src = tag.find(" src=") != std::string::npos ||
                         tag.find("\tsrc=") != std::string::npos ||
                         tag.find("\nsrc=") != std::string::npos;
    std::string text = html.substr(tag_end + 1, close - tag_end - 1);
    if (!has_src && !text.empty()) scripts.push_back(std::move(text));
    at = close;
  }
  return scripts;
}

bool is_script(const std::string& path) {
  return path.ends_with(".js") || path.ends_with(".mjs");
}

std::string cpp_string_literal(std::string_view bytes) {
  std::string out = "\"";
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\%03o", c);
    out += buffer;
    if (++column == 40) {
      out += "\"\n\"";
      column = 0;
    }
  }
  out += "\"";
  return out;
}

std::string cpp_text_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: asset_table_generator <input folder> <output .cpp> <symbol>\n";
    return 2;
  }
  const fs::path input = argv[1];
  const fs::path output = argv[2];
  const std::string symbol = argv[3];

  std::vector<std::string> paths;
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(input)) {
    if (!entry.is_regular_file()) continue;
    std::string relative = fs::relative(entry.path(), input).generic_string();
    paths.push_back("/" + relative);
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) files.push_back(input / path.substr(1));

  const Index record_index = build_index(paths);
  std::vector<std::size_t> key_in_slot(paths.size());
  for (std::size_t key = 0; key < paths.size(); ++key)
    key_in_slot[record_index.slot_of_key[key]] = key;

  std::vector<std::string> global_hashes;
  std::vector<std::string> pages;
  std::map<std::string, std::vector<std::string>> page_hashes;
  std::ostringstream out;
  out << "// Generated by asset_table_generator from the renderer build output. Do not edit.\n"
      << "#include \"src/embedded_assets/embedded_asset_table.h\"\n\n"
      << "namespace velquist_lib::embedded_assets {\nnamespace {\n\n";
  std::vector<std::string> plain_of_key(paths.size());
  for (std::size_t key = 0; key < paths.size(); ++key) {
    plain_of_key[key] = read_file(files[key]);
    if (is_script(paths[key])) global_hashes.push_back(csp_sha256_source(plain_of_key[key]));
    if (paths[key].ends_with(".html")) {
      pages.push_back(paths[key]);
      auto& hashes = page_hashes[paths[key]];
      for (const auto& script : inline_scripts(plain_of_key[key]))
        hashes.push_back(csp_sha256_source(script));
    }
  }
  for (std::size_t slot = 0; slot < paths.size(); ++slot) {
    const std::string compressed = brotli_compress(plain_of_key[key_in_slot[slot]]);
    out << "const unsigned char record_" << slot << "[] =\n"
        << cpp_string_literal(compressed) << ";\n"
        << "constexpr std::size_t record_" << slot << "_size = " << compressed.size() << ";\n";
  }
  // The start-up failure surface also runs from every webview's initialisation
  // script, which takes it as plain text: the same bytes, uncompressed.
  std::string bootstrap_text;
  for (std::size_t key = 0; key < paths.size(); ++key) {
    if (paths[key] == startup_failure_bootstrap_path) bootstrap_text = plain_of_key[key];
  }
  out << "const char startup_failure_bootstrap_text[] =\n"
      << cpp_string_literal(bootstrap_text) << ";\n";
  out << "\nconst EmbeddedAssetRecord records[] = {\n";
  for (std::size_t slot = 0; slot < paths.size(); ++slot) {
    out << "  {" << cpp_text_literal(paths[key_in_slot[slot]]) << ", record_" << slot << ", record_"
        << slot << "_size, " << plain_of_key[key_in_slot[slot]].size() << "u},\n";
  }
  if (paths.empty()) out << "  {\"\", nullptr, 0, 0},\n";
  out << "};\n\nconst DisplacementPair record_displacements[] = {\n";
  for (const auto& pair : record_index.pairs)
    out << "  {" << pair.d1 << "u, " << pair.d2 << "u},\n";
  if (record_index.pairs.empty()) out << "  {0u, 0u},\n";
  out << "};\n\nconst CspScriptHash global_script_hashes[] = {\n";
  for (const auto& hash : global_hashes)
    out << "  {CspHashKind::script, " << cpp_text_literal(hash) << "},\n";
  if (global_hashes.empty()) out << "  {CspHashKind::script, \"\"},\n";
  out << "};\n\n";

  const Index page_index = build_index(pages);
  std::vector<std::size_t> page_in_slot(pages.size());
  for (std::size_t key = 0; key < pages.size(); ++key)
    page_in_slot[page_index.slot_of_key[key]] = key;
  for (std::size_t slot = 0; slot < pages.size(); ++slot) {
    out << "const CspScriptHash page_hashes_" << slot << "[] = {\n";
    const auto& hashes = page_hashes[pages[page_in_slot[slot]]];
    for (const auto& hash : hashes)
      out << "  {CspHashKind::script, " << cpp_text_literal(hash) << "},\n";
    if (hashes.empty()) out << "  {CspHashKind::script, \"\"},\n";
    out << "};\n";
  }
  out << "\nconst PageScriptHashes page_script_hashes[] = {\n";
  for (std::size_t slot = 0; slot < pages.size(); ++slot) {
    out << "  {" << cpp_text_literal(pages[page_in_slot[slot]]) << ", page_hashes_" << slot << ", "
        << page_hashes[pages[page_in_slot[slot]]].size() << "},\n";
  }
  if (pages.empty()) out << "  {\"\", nullptr, 0},\n";
  out << "};\n\nconst DisplacementPair page_displacements[] = {\n";
  for (const auto& pair : page_index.pairs) out << "  {" << pair.d1 << "u, " << pair.d2 << "u},\n";
  if (page_index.pairs.empty()) out << "  {0u, 0u},\n";
  out << "};\n\n}  // namespace\n\n"
      << "extern const EmbeddedAssetTableData " << symbol << ";\n"
      << "const EmbeddedAssetTableData " << symbol << " = {\n"
      << "  records, " << paths.size() << ",\n"
      << "  {" << record_index.seed << "ull, record_displacements, " << record_index.pairs.size()
      << "},\n"
      << "  global_script_hashes, " << global_hashes.size() << ",\n"
      << "  page_script_hashes, " << pages.size() << ",\n"
      << "  {" << page_index.seed << "ull, page_displacements, " << page_index.pairs.size()
      << "},\n"
      << "  {startup_failure_bootstrap_text, " << bootstrap_text.size() << "},\n"
      << "};\n\n}  // namespace velquist_lib::embedded_assets\n";

  const fs::path temporary = output.string() + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file) {
      std::cerr << "asset table: cannot write " << temporary << "\n";
      return 1;
    }
  }
  fs::rename(temporary, output);
  return 0;
}
