#include "signature.h"

#include <sodium.h>

#include <array>
#include <string>

#include "base/embedded.h"
#include "base/text.h"
#include "hex.h"
#include "sodium_once.h"

TESSARYN_EMBEDDED_DECLARE(feed_public_key_txt)

namespace feed {

std::string_view built_in_feed_key() { return TESSARYN_EMBEDDED(feed_public_key_txt); }

namespace {

// --- Arithmetic modulo p = 2^255 - 19, only as far as point decoding needs it.
// A value is four 64-bit limbs, least significant first, always kept below p.
// Speed does not matter here (one key per feed read), clarity does.

using Limbs = std::array<uint64_t, 4>;
using u128 = unsigned __int128;

constexpr Limbs P = {0xffffffffffffffedULL, 0xffffffffffffffffULL, 0xffffffffffffffffULL, 0x7fffffffffffffffULL};

bool at_least(const Limbs& a, const Limbs& b) {
    for (int i = 3; i >= 0; --i)
        if (a[i] != b[i]) return a[i] > b[i];
    return true;
}

// a - b for a >= b.
Limbs subtract_raw(const Limbs& a, const Limbs& b) {
    Limbs r{};
    uint64_t borrow = 0;
    for (int i = 0; i < 4; ++i) {
        u128 d = static_cast<u128>(a[i]) - b[i] - borrow;
        r[i] = static_cast<uint64_t>(d);
        borrow = static_cast<uint64_t>(d >> 64) & 1;
    }
    return r;
}

Limbs add(const Limbs& a, const Limbs& b) {
    // Both below p, so the sum is below 2p < 2^256: no carry leaves the top limb.
    Limbs r{};
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        carry += static_cast<u128>(a[i]) + b[i];
        r[i] = static_cast<uint64_t>(carry);
        carry >>= 64;
    }
    return at_least(r, P) ? subtract_raw(r, P) : r;
}

Limbs subtract(const Limbs& a, const Limbs& b) {
    if (at_least(a, b)) return subtract_raw(a, b);
    // a - b + p, computed as p - (b - a).
    return subtract_raw(P, subtract_raw(b, a));
}

Limbs multiply(const Limbs& a, const Limbs& b) {
    // Full 512-bit product.
    std::array<uint64_t, 8> t{};
    for (int i = 0; i < 4; ++i) {
        u128 carry = 0;
        for (int j = 0; j < 4; ++j) {
            carry += static_cast<u128>(a[i]) * b[j] + t[i + j];
            t[i + j] = static_cast<uint64_t>(carry);
            carry >>= 64;
        }
        t[i + 4] = static_cast<uint64_t>(carry);
    }
    // 2^256 = 38 (mod p): fold the high half onto the low half.
    Limbs r{};
    u128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        carry += static_cast<u128>(t[i + 4]) * 38 + t[i];
        r[i] = static_cast<uint64_t>(carry);
        carry >>= 64;
    }
    // What spilled over 2^256 (below 39) folds the same way; a second spill
    // can only be 1 and then leaves a small low part, so it cannot spill again.
    uint64_t spill = static_cast<uint64_t>(carry);
    while (spill != 0) {
        u128 c = static_cast<u128>(spill) * 38;
        for (int i = 0; i < 4; ++i) {
            c += r[i];
            r[i] = static_cast<uint64_t>(c);
            c >>= 64;
        }
        spill = static_cast<uint64_t>(c);
    }
    // Now below 2^256; 2^255 = 19 (mod p) brings it below 2^255 + 19 <= p + 37.
    uint64_t top = r[3] >> 63;
    r[3] &= 0x7fffffffffffffffULL;
    u128 c = static_cast<u128>(r[0]) + 19 * top;
    r[0] = static_cast<uint64_t>(c);
    for (int i = 1; i < 4 && (c >> 64) != 0; ++i) {
        c = static_cast<u128>(r[i]) + 1;
        r[i] = static_cast<uint64_t>(c);
    }
    return at_least(r, P) ? subtract_raw(r, P) : r;
}

Limbs power(const Limbs& base, const Limbs& exponent) {
    Limbs result = {1, 0, 0, 0};
    for (int bit = 255; bit >= 0; --bit) {
        result = multiply(result, result);
        if ((exponent[bit / 64] >> (bit % 64)) & 1) result = multiply(result, base);
    }
    return result;
}

Limbs small(uint64_t v) { return {v, 0, 0, 0}; }

bool is_zero(const Limbs& a) { return (a[0] | a[1] | a[2] | a[3]) == 0; }

// Exponents: p - 2 (inversion), (p - 5) / 8 (square-root candidate), (p - 1) / 4 (sqrt(-1)).
constexpr Limbs P_MINUS_2 = {0xffffffffffffffebULL, 0xffffffffffffffffULL, 0xffffffffffffffffULL,
                             0x7fffffffffffffffULL};
constexpr Limbs P_MINUS_5_OVER_8 = {0xfffffffffffffffdULL, 0xffffffffffffffffULL, 0xffffffffffffffffULL,
                                    0x0fffffffffffffffULL};
constexpr Limbs P_MINUS_1_OVER_4 = {0xfffffffffffffffbULL, 0xffffffffffffffffULL, 0xffffffffffffffffULL,
                                    0x1fffffffffffffffULL};

// The curve constant d = -121665 / 121666, computed rather than written out.
Limbs curve_d() {
    Limbs inverse = power(small(121666), P_MINUS_2);
    return subtract(small(0), multiply(small(121665), inverse));
}

}  // namespace

bool decodes_to_curve_point(std::span<const uint8_t, 32> encoding) {
    // 1. y is the little-endian number in the low 255 bits, the top bit is x's sign.
    Limbs y{};
    for (int i = 0; i < 32; ++i) y[i / 8] |= static_cast<uint64_t>(encoding[i]) << (8 * (i % 8));
    bool sign = (y[3] >> 63) != 0;
    y[3] &= 0x7fffffffffffffffULL;
    if (at_least(y, P)) return false;

    // 2. x^2 = u / v with u = y^2 - 1 and v = d y^2 + 1; candidate x = u v^3 (u v^7)^((p-5)/8).
    static const Limbs d = curve_d();
    Limbs y2 = multiply(y, y);
    Limbs u = subtract(y2, small(1));
    Limbs v = add(multiply(d, y2), small(1));
    Limbs v3 = multiply(multiply(v, v), v);
    Limbs v7 = multiply(multiply(v3, v3), v);
    Limbs x = multiply(multiply(u, v3), power(multiply(u, v7), P_MINUS_5_OVER_8));

    // 3. The candidate is a root, or a root times sqrt(-1), or there is none.
    Limbs vx2 = multiply(v, multiply(x, x));
    if (vx2 != u) {
        if (vx2 != subtract(small(0), u)) return false;
        static const Limbs sqrt_minus_1 = power(small(2), P_MINUS_1_OVER_4);
        x = multiply(x, sqrt_minus_1);
    }

    // 4. x = 0 has no negative: the sign bit set with it is no encoding.
    if (is_zero(x) && sign) return false;
    return true;
}

Result<void> verify_signed(std::string_view context, std::string_view payload, std::string_view signature_hex,
                           std::string_view key_hex) {
    // 1. The key: 32 bytes of hexadecimal that decode to a curve point.
    auto key = hex_decode(text::trim_white_space(key_hex));
    if (!key || key->size() != crypto_sign_PUBLICKEYBYTES ||
        !decodes_to_curve_point(std::span<const uint8_t, 32>(key->data(), 32)))
        return fail(std::string(KEY_BROKEN));

    // 2. The signature: 64 bytes of hexadecimal.
    auto signature = hex_decode(text::trim_white_space(signature_hex));
    if (!signature || signature->size() != crypto_sign_BYTES) return fail(std::string(NO_SIGNATURE));

    // 3. The signed message: the context immediately followed by the payload.
    std::string message;
    message.reserve(context.size() + payload.size());
    message.append(context);
    message.append(payload);

    // 4. libsodium's check is the strict one: s below L, R and the key not of
    // small order, and [s]B - [k]A compared with R without the cofactor.
    if (!sodium_ready()) return fail(std::string(WRONG_SIGNATURE));
    if (crypto_sign_verify_detached(signature->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), key->data()) != 0)
        return fail(std::string(WRONG_SIGNATURE));
    return {};
}

}  // namespace feed
