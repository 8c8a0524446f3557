// Password hashing with argon2id (libsodium's crypto_pwhash_str), plus random
// passwords for new sysop accounts and resets. These routines are safe to
// call from the hashing worker threads: they touch no host state.
#pragma once

#include <cstddef>
#include <string>

namespace murm::net {

struct HashParams {
    unsigned long long opslimit;  // argon2id passes
    std::size_t memlimit;         // bytes of memory
};

// The settings' values as libsodium parameters.
HashParams hash_params(int memory_kib, int iterations);

// True when the parameters are at least OWASP's argon2id floor (19 MiB, t=2).
bool params_meet_floor(const HashParams& p);

// "$argon2id$..." or "" when hashing failed (out of memory).
std::string hash_password(const std::string& password, const HashParams& p);
bool verify_password(const std::string& stored_hash, const std::string& password);
// True when the stored hash was made with other parameters.
bool needs_rehash(const std::string& stored_hash, const HashParams& p);

// A random password of `length` characters from an alphabet without
// look-alike characters.
std::string random_password(std::size_t length = 16);

// Shortest and longest password a caller may choose or type.
constexpr std::size_t kMinPasswordLength = 8;
constexpr std::size_t kMaxPasswordLength = 128;

// True when a caller may choose this password (at sign-up or when he changes
// it); otherwise false with the reason to show him.
bool password_acceptable(const std::string& password, std::string* why);

// Overwrites a secret before it is dropped.
void wipe(std::string& secret);

// Must be called once before any of the above (libsodium initialisation).
bool init_crypto();

}  // namespace murm::net
