// SHA-256 digests as text, for checking downloaded installers and engine
// libraries against the digest their feed entry carries.
//
// The digest is OpenSSL's (libcrypto), which uses the processor's SHA
// instructions where it has them: a 300 MB installer is checked several times
// faster than with libsodium's portable code.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace feed {

// The SHA-256 digest of all of `bytes` (held in memory, one pass) as 64
// lowercase hexadecimal digits. Never fails; safe on any thread.
std::string sha256_hex(std::span<const uint8_t> bytes);
std::string sha256_hex(std::string_view bytes);

// The same digest over bytes that arrive in pieces (a file read in blocks, a
// download as it comes): update with each piece in order, then finish once.
// Feeding the pieces of a text gives sha256_hex of the whole text.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    void update(std::span<const uint8_t> bytes);
    void update(std::string_view bytes);
    // The 64 lowercase hexadecimal digits; the object starts over afterwards.
    std::string finish_hex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

}  // namespace feed
