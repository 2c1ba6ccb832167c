#include "src/platform/crypto/ed25519_curve.h"

#include <string>

namespace platform::crypto {

namespace {

using u64 = std::uint64_t;
using u128 = unsigned __int128;
constexpr u64 mask51 = (u64{1} << 51) - 1;

// An element of the field modulo p = 2^255 - 19, five limbs of 51 bits.
struct Fe {
  std::array<u64, 5> v{};
};

Fe fe_small(u64 value) {
  Fe out;
  out.v[0] = value;
  return out;
}

Fe carry(Fe a) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) {
      a.v[i + 1] += a.v[i] >> 51;
      a.v[i] &= mask51;
    }
    a.v[0] += 19 * (a.v[4] >> 51);
    a.v[4] &= mask51;
  }
  return a;
}

Fe add(const Fe& a, const Fe& b) {
  Fe out;
  for (int i = 0; i < 5; ++i) out.v[i] = a.v[i] + b.v[i];
  return carry(out);
}

// a - b, with 2p added so no limb goes below zero.
Fe sub(const Fe& a, const Fe& b) {
  constexpr u64 two_p0 = 0xFFFFFFFFFFFDA;  // 2 * (2^51 - 19)
  constexpr u64 two_pi = 0xFFFFFFFFFFFFE;  // 2 * (2^51 - 1)
  Fe out;
  out.v[0] = a.v[0] + two_p0 - b.v[0];
  for (int i = 1; i < 5; ++i) out.v[i] = a.v[i] + two_pi - b.v[i];
  return carry(out);
}

Fe mul(const Fe& a, const Fe& b) {
  std::array<u128, 5> t{};
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 5; ++j) {
      const u128 product = static_cast<u128>(a.v[i]) * b.v[j];
      if (i + j < 5) {
        t[i + j] += product;
      } else {
        t[i + j - 5] += product * 19;
      }
    }
  }
  Fe out;
  u128 c = 0;
  for (int i = 0; i < 5; ++i) {
    t[i] += c;
    out.v[i] = static_cast<u64>(t[i]) & mask51;
    c = t[i] >> 51;
  }
  const u128 low = static_cast<u128>(out.v[0]) + c * 19;
  out.v[0] = static_cast<u64>(low) & mask51;
  out.v[1] += static_cast<u64>(low >> 51);
  return carry(out);
}

Fe pow_bits(const Fe& base, const std::array<std::uint8_t, 32>& exponent) {
  Fe result = fe_small(1);
  for (int bit = 255; bit >= 0; --bit) {
    result = mul(result, result);
    if ((exponent[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) result = mul(result, base);
  }
  return result;
}

// p - 2 and (p - 5) / 8, little-endian.
std::array<std::uint8_t, 32> exponent_p_minus(std::uint8_t low, std::uint8_t high) {
  std::array<std::uint8_t, 32> e{};
  e.fill(0xFF);
  e[0] = low;
  e[31] = high;
  return e;
}

Fe invert(const Fe& a) {
  return pow_bits(a, exponent_p_minus(0xEB, 0x7F));  // p - 2
}

Fe pow_p58(const Fe& a) {
  // (p - 5) / 8 = 2^252 - 3
  std::array<std::uint8_t, 32> e{};
  e.fill(0xFF);
  e[0] = 0xFD;
  e[31] = 0x0F;
  return pow_bits(a, e);
}

std::array<std::uint8_t, 32> to_bytes(const Fe& value) {
  Fe a = value;
  // Every limb below 2^51, so the value is below 2^255.
  for (;;) {
    bool over = false;
    for (u64 limb : a.v) over = over || (limb >> 51) != 0;
    if (!over) break;
    a = carry(a);
  }
  // Subtract p once if a >= p: add 19 and look at bit 255.
  u64 q = (a.v[0] + 19) >> 51;
  for (int i = 1; i < 5; ++i) q = (a.v[i] + q) >> 51;
  a.v[0] += 19 * q;
  for (int i = 0; i < 4; ++i) {
    a.v[i + 1] += a.v[i] >> 51;
    a.v[i] &= mask51;
  }
  a.v[4] &= mask51;
  std::array<std::uint8_t, 32> out{};
  int bit = 0;
  for (int i = 0; i < 5; ++i) {
    for (int j = 0; j < 51; ++j, ++bit) {
      if ((a.v[i] >> j) & 1)
        out[static_cast<std::size_t>(bit / 8)] |= std::uint8_t(1u << (bit % 8));
    }
  }
  return out;
}

Fe from_bytes(const std::array<std::uint8_t, 32>& bytes) {
  Fe out;
  for (int bit = 0; bit < 255; ++bit) {
    if ((bytes[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1)
      out.v[static_cast<std::size_t>(bit / 51)] |= u64{1} << (bit % 51);
  }
  return out;
}

bool is_zero(const Fe& a) {
  const auto bytes = to_bytes(a);
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

bool equal(const Fe& a, const Fe& b) {
  return to_bytes(a) == to_bytes(b);
}

struct Curve {
  Fe d;
  Fe d2;
  Fe sqrt_m1;
};

const Curve& curve() {
  static const Curve constants = [] {
    Curve c;
    const Fe zero;
    c.d = mul(sub(zero, fe_small(121665)), invert(fe_small(121666)));
    c.d2 = add(c.d, c.d);
    // 2^((p - 1) / 4)
    std::array<std::uint8_t, 32> e{};
    e.fill(0xFF);
    e[0] = 0xFB;
    e[31] = 0x1F;
    c.sqrt_m1 = pow_bits(fe_small(2), e);
    return c;
  }();
  return constants;
}

// Extended coordinates: x = X/Z, y = Y/Z, x*y = T/Z.
struct Point {
  Fe x, y, z, t;
};

Point identity() {
  return Point{Fe{}, fe_small(1), fe_small(1), Fe{}};
}

// The complete addition of twisted Edwards curves with a = -1.
Point add(const Point& p, const Point& q) {
  const Fe a = mul(sub(p.y, p.x), sub(q.y, q.x));
  const Fe b = mul(add(p.y, p.x), add(q.y, q.x));
  const Fe c = mul(mul(p.t, curve().d2), q.t);
  const Fe d = mul(add(p.z, p.z), q.z);
  const Fe e = sub(b, a);
  const Fe f = sub(d, c);
  const Fe g = add(d, c);
  const Fe h = add(b, a);
  return Point{mul(e, f), mul(g, h), mul(f, g), mul(e, h)};
}

Point negate(const Point& p) {
  const Fe zero;
  return Point{sub(zero, p.x), p.y, p.z, sub(zero, p.t)};
}

Point scalar_mul(const std::array<std::uint8_t, 32>& scalar, const Point& p) {
  Point result = identity();
  for (int bit = 255; bit >= 0; --bit) {
    result = add(result, result);
    if ((scalar[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1) result = add(result, p);
  }
  return result;
}

std::array<std::uint8_t, 32> encode(const Point& p) {
  const Fe inverse = invert(p.z);
  const auto x = to_bytes(mul(p.x, inverse));
  auto y = to_bytes(mul(p.y, inverse));
  y[31] |= static_cast<std::uint8_t>((x[0] & 1) << 7);
  return y;
}

// The point an encoding names, or false (RFC 8032, 5.1.3).
bool decode(const std::array<std::uint8_t, 32>& bytes, Point& out) {
  std::array<std::uint8_t, 32> y_bytes = bytes;
  const int sign = bytes[31] >> 7;
  y_bytes[31] &= 0x7F;
  const Fe y = from_bytes(y_bytes);
  if (to_bytes(y) != y_bytes) return false;  // y >= p
  const Fe y2 = mul(y, y);
  const Fe u = sub(y2, fe_small(1));
  const Fe v = add(mul(curve().d, y2), fe_small(1));
  const Fe v3 = mul(mul(v, v), v);
  const Fe v7 = mul(mul(v3, v3), v);
  Fe x = mul(mul(u, v3), pow_p58(mul(u, v7)));
  const Fe vx2 = mul(v, mul(x, x));
  if (!equal(vx2, u)) {
    if (!equal(vx2, sub(Fe{}, u))) return false;
    x = mul(x, curve().sqrt_m1);
  }
  if (is_zero(x) && sign == 1) return false;
  if ((to_bytes(x)[0] & 1) != sign) x = sub(Fe{}, x);
  out = Point{x, y, fe_small(1), mul(x, y)};
  return true;
}

// The group order L = 2^252 + 27742317777372353535851937790883648493, little-endian.
constexpr std::array<std::uint8_t, 32> group_order{
    0xED, 0xD3, 0xF5, 0x5C, 0x1A, 0x63, 0x12, 0x58, 0xD6, 0x9C, 0xF7, 0xA2, 0xDE, 0xF9, 0xDE, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// a >= b for little-endian numbers of one length.
template <std::size_t N>
bool at_least(const std::array<std::uint8_t, N>& a, const std::array<std::uint8_t, N>& b) {
  for (std::size_t i = N; i-- > 0;) {
    if (a[i] != b[i]) return a[i] > b[i];
  }
  return true;
}

void subtract_order(std::array<std::uint8_t, 32>& a) {
  int borrow = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    int value = int(a[i]) - int(group_order[i]) - borrow;
    borrow = value < 0 ? 1 : 0;
    a[i] = static_cast<std::uint8_t>(value + (borrow ? 256 : 0));
  }
}

// A 64-byte little-endian number modulo L, bit by bit from the top.
std::array<std::uint8_t, 32> reduce_mod_order(const std::array<std::uint8_t, 64>& wide) {
  std::array<std::uint8_t, 32> r{};
  for (int bit = 511; bit >= 0; --bit) {
    int carry_bit = (wide[static_cast<std::size_t>(bit / 8)] >> (bit % 8)) & 1;
    for (std::size_t i = 0; i < 32; ++i) {
      const int value = (int(r[i]) << 1) | carry_bit;
      r[i] = static_cast<std::uint8_t>(value & 0xFF);
      carry_bit = value >> 8;
    }
    // r < 2L < 2^254 after doubling, so one subtraction brings it below L.
    if (at_least(r, group_order)) subtract_order(r);
  }
  return r;
}

std::array<std::uint8_t, 32> bytes_at(std::string_view text, std::size_t at) {
  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(text[at + i]);
  return out;
}

}  // namespace

bool ed25519_verify_with(const std::array<std::uint8_t, 32>& public_key, std::string_view message,
                         std::string_view signature, const Sha512& sha512) {
  if (signature.size() != 64) return false;
  const auto r_bytes = bytes_at(signature, 0);
  const auto s_bytes = bytes_at(signature, 32);
  if (at_least(s_bytes, group_order)) return false;
  Point a;
  if (!decode(public_key, a)) return false;
  std::string hashed(reinterpret_cast<const char*>(r_bytes.data()), r_bytes.size());
  hashed.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
  hashed.append(message);
  const auto k = reduce_mod_order(sha512(hashed));
  std::array<std::uint8_t, 32> base_bytes{};
  base_bytes.fill(0x66);
  base_bytes[0] = 0x58;
  Point base;
  if (!decode(base_bytes, base)) return false;
  const Point check = add(scalar_mul(s_bytes, base), negate(scalar_mul(k, a)));
  return encode(check) == r_bytes;
}

}  // namespace platform::crypto
