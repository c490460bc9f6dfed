#include "digest.h"

#include <openssl/evp.h>

#include <cstdlib>

#include "hex.h"

namespace feed {
namespace {

constexpr size_t SHA256_BYTES = 32;

// libcrypto fails here only when it cannot allocate a few hundred bytes; no
// digest can be trusted then, and answering with a wrong one would let a
// damaged file pass, so the process ends.
void check(int ok) {
    if (ok != 1) std::abort();
}

}  // namespace

struct Sha256::Context {
    EVP_MD_CTX* ctx = nullptr;
    Context() : ctx(EVP_MD_CTX_new()) {
        if (ctx == nullptr) std::abort();
        check(EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr));
    }
    ~Context() { EVP_MD_CTX_free(ctx); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

std::string sha256_hex(std::span<const uint8_t> bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish_hex();
}

std::string sha256_hex(std::string_view bytes) {
    return sha256_hex(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::span<const uint8_t> bytes) {
    if (!context_) context_ = std::make_unique<Context>();
    check(EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size()));
}

void Sha256::update(std::string_view bytes) {
    update(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

std::string Sha256::finish_hex() {
    if (!context_) context_ = std::make_unique<Context>();
    uint8_t digest[SHA256_BYTES];
    unsigned int length = 0;
    check(EVP_DigestFinal_ex(context_->ctx, digest, &length));
    check(EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr));
    return hex_encode(std::span<const uint8_t>(digest, length));
}

}  // namespace feed
