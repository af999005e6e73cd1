// The host program uses the same cryptographic library: what is its own there stays as it was.
#include <gmock/gmock.h>
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "tests/crypto/pkcs7_fixtures.h"

namespace mailtree {
namespace {

constexpr int kReason = 77;

TEST(HostState, errors_that_the_host_queued_stay_and_none_are_added) {
  LogNull log;
  DataBuffer out;
  SystemCerts certs;
  const std::string locked = envelope("x"), sealed = signedBlob("x", {{"alice"}, true});
  const std::string notAKey = "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n";
  EncryptAs tooSmall{{"weak"}, kCbc, 0, kOaep};  // its key has no room for such a digest
  tooSmall.oaepHash = static_cast<int>(HashId::sha512);
  const auto opensNot = [&locked](char last) {
    return !openBlob(locked.substr(0, locked.size() - 1) + last).done;
  };
  const std::pair<const char*, std::function<bool()>> rows[] = {
      {"encrypting", [&] { return !tryEncrypt("x", tooSmall, out, log); }},
      {"reading a letter", [&] { return certs.addFromData("x", nullptr, log) == 0; }},
      {"reading blocks", [&] { return certs.addFromData(notAKey + notAKey + notAKey, nullptr, log) == 0; }},
      {"a password", [&] { return certs.addFromFile(identityFile("alice.p12").c_str(), "no", log) == 0; }},
      {"reading a list",
       [&] { return certs.addRevocationLists(identityFile("alice.key").c_str(), log) == 0; }},
      // Padding that is wrong looks right once in 256 times.
      {"decrypting", [&] { return std::ranges::any_of(std::string_view("?!#"), opensNot); }},
      {"verifying", [&] { return !verifyBlob(sealed, "y").allSignaturesValid(); }},
  };
  for (const auto& [what, fails] : rows) {
    ERR_clear_error();
    ERR_raise(ERR_LIB_USER, kReason);
    EXPECT_TRUE(fails()) << what;
    EXPECT_EQ(ERR_GET_REASON(ERR_get_error()), kReason) << what;
    EXPECT_EQ(ERR_get_error(), 0U) << what;
  }
}

TEST(HostState, an_error_of_the_host_is_no_reason_of_ours) {
  LogMemory log;
  DataBuffer out;
  ERR_raise(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
  EXPECT_FALSE(tryEncrypt("x", {{"alice"}, kCbc, 0, 0, 0, false, true, 1}, out, log));
  EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("malloc"))) << log.text();
  ERR_clear_error();
}

bool memoryIsOut = false;
void* take(std::size_t size, const char*, int) { return memoryIsOut ? nullptr : std::malloc(size); }
void* takeAgain(void* old, std::size_t size, const char*, int) {
  return memoryIsOut ? nullptr : std::realloc(old, size);
}
void giveBack(void* old, const char*, int) { std::free(old); }

/// In a process of its own, where nothing was made yet. A file with an old cipher is what the host's own
/// algorithms cannot read.
bool readsWhenThereIsMemoryAgain() {
  if (CRYPTO_set_mem_functions(take, takeAgain, giveBack) != 1) return false;
  ERR_clear_error();
  OPENSSL_init_crypto(0, nullptr);
  SystemCerts certs;
  LogNull log;
  const std::string file = identityFile("formats/rc2-40.p12");
  memoryIsOut = true;
  const int without = certs.addFromFile(file.c_str(), kIdentityPassword, log);
  memoryIsOut = false;
  return without == 0 && certs.addFromFile(file.c_str(), kIdentityPassword, log) == 2;
}

TEST(HostStateDeathTest, algorithms_that_could_not_be_loaded_are_loaded_at_the_next_call) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(readsWhenThereIsMemoryAgain() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mailtree
