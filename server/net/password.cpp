// argon2id hashing and random passwords through libsodium.
#include "server/net/password.h"

#include <sodium.h>

namespace murm::net {

namespace {
constexpr std::size_t kFloorMemory = 19u * 1024 * 1024;  // OWASP argon2id minimum
constexpr unsigned long long kFloorOps = 2;
}  // namespace

// sodium_init gives 0 the first time, 1 if it was done before and -1 on failure, so calling this
// again is harmless.
bool init_crypto() { return sodium_init() >= 0; }

// The setting is in KiB, libsodium wants bytes: 19456 becomes 19922944, exactly kFloorMemory.
HashParams hash_params(int memory_kib, int iterations) {
    return {static_cast<unsigned long long>(iterations),
            static_cast<std::size_t>(memory_kib) * 1024u};
}

bool params_meet_floor(const HashParams& p) {
    return p.memlimit >= kFloorMemory && p.opslimit >= kFloorOps;
}

std::string hash_password(const std::string& password, const HashParams& p) {
    char out[crypto_pwhash_STRBYTES];
    // The text written holds the algorithm, salt and limits with the hash, so verify_password
    // needs no parameters. The call fails chiefly when the memory cannot be had.
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), p.opslimit, p.memlimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        return "";
    return out;
}

bool verify_password(const std::string& stored_hash, const std::string& password) {
    return crypto_pwhash_str_verify(stored_hash.c_str(), password.data(), password.size()) == 0;
}

bool needs_rehash(const std::string& stored_hash, const HashParams& p) {
    // Also true for a hash of another algorithm (-1 from libsodium).
    return crypto_pwhash_str_needs_rehash(stored_hash.c_str(), p.opslimit, p.memlimit) != 0;
}

std::string random_password(std::size_t length) {
    // Leaves out characters easily misread, such as 0, O, 1, l and I. The "- 1" below keeps the
    // terminating zero from being drawn.
    static const char kAlphabet[] = "abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string out;
    for (std::size_t i = 0; i < length; ++i)
        out.push_back(kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)]);
    return out;
}

// Length is counted in bytes, and why is written only on refusal.
bool password_acceptable(const std::string& password, std::string* why) {
    if (password.size() >= kMinPasswordLength) return true;
    *why = "A password has at least " + std::to_string(kMinPasswordLength) + " characters.";
    return false;
}

void wipe(std::string& secret) {
    // sodium_memzero is not optimized away as a plain memset may be. It must come before clear,
    // after which the size is 0.
    if (!secret.empty()) sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace murm::net
