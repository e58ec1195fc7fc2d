/*
 * Checks the AES, ChaCha20, HMAC-SHA-256 and SHA-256 operations and the error texts against
 * published vectors and inputs at the edge of what is accepted. Vectors are written as hex, turned
 * into bytes for the call, and results are turned back into hex so that a mismatch prints
 * readably. Where a test needs ciphertext or a cipher block that the vectors do not supply, it
 * makes one with OpenSSL directly, so the expected value does not depend on the code under test.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tavro/hostops/crypto.hpp"
#include "test_util.hpp"

using namespace tavro::hostops;
using hostops_test::bytes_of;
using hostops_test::hex;
using hostops_test::to_hex;

namespace {

const auto kNistKey128 = hex("2b7e151628aed2a6abf7158809cf4f3c");
const auto kNistKey256 = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
// Used by the CBC tests; the CTR vector has its own starting counter.
const auto kNistIv = hex("000102030405060708090a0b0c0d0e0f");
// Four AES blocks, 64 bytes, and the expected plaintext of both the CBC and the CTR vectors. The
// spaces inside the literals only separate blocks, so hex() has to accept them.
const auto kNistPlain = hex(
    "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51"
    "30c81c46a35ce411e5fbc1191a0a52ef f69f2445df4f9b17ad2b417be66c3710");

// One more CBC block holding a full PKCS#7 trailer (sixteen 0x10), chained onto `cipher`. The
// published CBC vectors carry no padding; the extra block is made with an independent single-block
// AES encryption so the published part stays exactly as published.
std::vector<std::uint8_t> with_padding_block(std::vector<std::uint8_t> cipher, const std::vector<std::uint8_t>& key) {
  // CBC XORs each plaintext block with the ciphertext block before it, so the trailer is combined
  // with the last 16 bytes of cipher, which must hold at least one block. If that block ends in
  // 0xa7, the last byte to encrypt is 0x10 ^ 0xa7 = 0xb7.
  std::uint8_t block[16];
  for (int i = 0; i < 16; ++i) block[i] = static_cast<std::uint8_t>(0x10 ^ cipher[cipher.size() - 16 + i]);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  // ECB on a single block is the bare block cipher, the chaining having been done by hand above. A
  // key of any length other than 16 is taken as AES-256, so it must then hold 32 bytes.
  EVP_EncryptInit_ex(ctx, key.size() == 16 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), nullptr, key.data(), nullptr);
  // With padding off and exactly one block going in, the update call writes all 16 bytes and no
  // final call is needed.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::uint8_t out[16];
  int len = 0;
  EVP_EncryptUpdate(ctx, out, &len, block, 16);
  EVP_CIPHER_CTX_free(ctx);
  cipher.insert(cipher.end(), out, out + 16);
  return cipher;
}

}  // namespace

TEST(HostOpError, DisplayTextsInVariantOrder) {
  // Rows must stand in the order of the Kind enumerators, because the loop compares each kind with
  // its row index. A kind inserted in the middle needs its row at the same place.
  const std::pair<HostOpError, std::string> cases[] = {
      {HostOpError::corrupt_input("x"), "corrupt input: x"},
      {HostOpError::output_too_large(7), "output exceeds max_output=7"},
      {HostOpError::invalid_key_iv("k"), "invalid key/IV: k"},
      {HostOpError::decrypt_failed(), "decrypt failed"},
      {HostOpError::not_found("a.b"), "not found: a.b"},
      {HostOpError::invalid_pattern("p"), "invalid pattern: p"},
      {HostOpError::invalid_selector("s"), "invalid selector: s"},
      {HostOpError::invalid_mode(2), "invalid mode: 2"},
      {HostOpError::empty_key(), "empty key"},
      {HostOpError::png("bad"), "png error: bad"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(static_cast<std::size_t>(cases[i].first.kind()), i);
    EXPECT_EQ(cases[i].first.to_string(), cases[i].second);
  }
}

TEST(AesDecrypt, NistCbcVectorsWithPadding) {
  const auto cbc128 = hex(
      "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"
      "73bed6b8e3c1743b7116e69e22229516 3ff1caa1681fac09120eca307586e1a7");
  const auto cbc256 = hex(
      "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"
      "39f23369a9d9bacfa530e26304231461 b2eb05e2c39be9fcda6c19078c6a9d1b");
  // The last block decrypts to sixteen bytes of 16: the whole block is the trailer.
  auto plain = op_aes_decrypt(kAes128Cbc, kNistKey128, kNistIv, with_padding_block(cbc128, kNistKey128));
  ASSERT_TRUE(plain) << plain.error().to_string();
  EXPECT_EQ(to_hex(*plain), to_hex(kNistPlain));
  // The 80 bytes of input must come back as 64, so the comparison also shows that the trailer was
  // removed.
  plain = op_aes_decrypt(kAes256Cbc, kNistKey256, kNistIv, with_padding_block(cbc256, kNistKey256));
  ASSERT_TRUE(plain) << plain.error().to_string();
  EXPECT_EQ(to_hex(*plain), to_hex(kNistPlain));
}

TEST(AesDecrypt, CbcTrailerAndLengthFailuresAreDecryptFailed) {
  const auto cbc128 = hex("7649abac8119b246cee98e9b12e9197d");  // plaintext block ends in 0x2a: bad trailer
  const std::vector<std::vector<std::uint8_t>> inputs = {
      {},                                         // empty
      std::vector<std::uint8_t>(15, 0),           // not a multiple of 16
      std::vector<std::uint8_t>(17, 0),
      cbc128,                                     // last byte 0x2a > 16
  };
  for (const auto& data : inputs) {
    // The 0x2a ending noted above holds for the AES-128 key only. Under the AES-256 key the same
    // block decrypts to other bytes, which must be refused too.
    for (std::uint8_t mode : {kAes128Cbc, kAes256Cbc}) {
      const auto& key = mode == kAes128Cbc ? kNistKey128 : kNistKey256;
      auto result = op_aes_decrypt(mode, key, kNistIv, data);
      ASSERT_FALSE(result) << data.size();
      // A bad length and a bad trailer give the same text, so a caller cannot tell the two apart
      // from the message.
      EXPECT_EQ(result.error().to_string(), "decrypt failed");
    }
  }
  // Last byte 0 and last byte 17: craft the ciphertext as E(P xor IV) for chosen plaintext blocks.
  for (std::uint8_t last : {std::uint8_t{0}, std::uint8_t{17}}) {
    std::vector<std::uint8_t> block(16, last);
    std::vector<std::uint8_t> cipher(16);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, kNistKey128.data(), kNistIv.data());
    // With padding off OpenSSL adds no valid trailer of its own, and the one full block comes
    // straight out of the update call.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int len = 0;
    EVP_EncryptUpdate(ctx, cipher.data(), &len, block.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    auto result = op_aes_decrypt(kAes128Cbc, kNistKey128, kNistIv, cipher);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), HostOpError::Kind::DecryptFailed);
  }
}

TEST(AesDecrypt, KeyAndIvLengthsAreCheckedFirstWithTheirMessages) {
  // The key and iv fields are lengths, from which zero-filled buffers are made; the contents do
  // not matter because the call must fail on the lengths alone.
  struct Case {
    std::uint8_t mode;
    std::size_t key, iv;
    std::string message;
  };
  // Lengths are matched exactly: a 32-byte key is refused for AES-128-CTR just as a 15-byte one is
  // for AES-128-CBC. GCM takes a 12-byte nonce, so the 16-byte IV that suits the other modes fails
  // there.
  const Case cases[] = {
      {0, 15, 16, "invalid key/IV: AES-128-CBC needs 16-byte key/IV, got 15/16"},
      {0, 16, 12, "invalid key/IV: AES-128-CBC needs 16-byte key/IV, got 16/12"},
      {1, 32, 16, "invalid key/IV: AES-128-CTR needs 16-byte key/IV, got 32/16"},
      {2, 16, 16, "invalid key/IV: AES-256-CBC needs 32-byte key and 16-byte IV, got 16/16"},
      {3, 16, 16, "invalid key/IV: AES-128-GCM needs 16-byte key and 12-byte nonce, got 16/16"},
      {3, 0, 0, "invalid key/IV: AES-128-GCM needs 16-byte key and 12-byte nonce, got 0/0"},
  };
  for (const auto& c : cases) {
    // Empty data: the lengths are still tested before anything else.
    auto result = op_aes_decrypt(c.mode, std::vector<std::uint8_t>(c.key), std::vector<std::uint8_t>(c.iv), {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind(), HostOpError::Kind::InvalidKeyIv);
    EXPECT_EQ(result.error().to_string(), c.message);
  }
  // Modes 0 to 3 are the ones named in the table. Mode 4 must fail although the key and IV have
  // lengths that AES-128 would accept.
  EXPECT_FALSE(op_aes_decrypt(4, kNistKey128, kNistIv, {}));
}

TEST(AesDecrypt, NistCtrVectorAndAnyLength) {
  const auto counter = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  const auto cipher = hex(
      "874d6191b620e3261bef6864990db6ce 9806f66b7970fdff8617187bb9fffdff"
      "5ae4df3edbd5d35e5b4f09020db03eab 1e031dda2fbe03d1792170a0f3009cee");
  // CTR carries no padding, so the 64 bytes of input give 64 bytes of output and no trailer block
  // is appended here.
  auto plain = op_aes_decrypt(kAes128Ctr, kNistKey128, counter, cipher);
  ASSERT_TRUE(plain);
  EXPECT_EQ(to_hex(*plain), to_hex(kNistPlain));
  // A prefix of odd length decrypts to the same prefix.
  plain = op_aes_decrypt(kAes128Ctr, kNistKey128, counter, std::span(cipher).first(37));
  ASSERT_TRUE(plain);
  // 37 bytes are two whole blocks and 5 bytes of a third, so the last keystream block is used only
  // in part.
  EXPECT_EQ(to_hex(*plain), to_hex(std::span(kNistPlain).first(37)));
  // Empty input succeeds with an empty result, whereas in CBC mode it is a decrypt failure because
  // a trailer is required.
  plain = op_aes_decrypt(kAes128Ctr, kNistKey128, counter, {});
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->empty());
}

TEST(AesDecrypt, CtrCounterCarriesThroughAllSixteenBytes) {
  // With an all-ones IV the second counter block is all zeros: its keystream is AES(K, 0^16).
  const std::vector<std::uint8_t> iv(16, 0xFF);
  // Zero input makes the output equal to the keystream. Seventeen bytes are one more than a block,
  // so index 16 is the first byte produced from the second counter block.
  const std::vector<std::uint8_t> zeros(17, 0);
  auto stream = op_aes_decrypt(kAes128Ctr, kNistKey128, iv, zeros);
  ASSERT_TRUE(stream);
  auto from_zero = op_aes_decrypt(kAes128Ctr, kNistKey128, std::vector<std::uint8_t>(16, 0), std::vector<std::uint8_t>(1, 0));
  ASSERT_TRUE(from_zero);
  // The two agree if the carry ran through the whole counter. A carry confined to the low 4 bytes
  // would leave 0xFF in the upper 12 and produce a different block.
  EXPECT_EQ((*stream)[16], (*from_zero)[0]);
  // The first block is AES(K, ff..ff), known independently from an ECB encryption.
  std::uint8_t expected[16];
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, kNistKey128.data(), nullptr);
  int len = 0;
  // The IV bytes are the plaintext here, since CTR keystream is the encrypted counter block. The
  // update call emits the full block by itself, so the default padding setting has no effect.
  EVP_EncryptUpdate(ctx, expected, &len, iv.data(), 16);
  EVP_CIPHER_CTX_free(ctx);
  EXPECT_EQ(to_hex(std::span(*stream).first(16)), to_hex(expected));
}

TEST(AesDecrypt, GcmVectorsAndTagFailure) {
  struct Case {
    // The last field is the ciphertext followed by its 16-byte tag, so 32 bytes of input give 16
    // of plaintext. The plain field is compared as text with the output of to_hex and must
    // therefore be lowercase without spaces.
    std::string key, nonce, plain, cipher_and_tag;
  };
  const Case cases[] = {
      // Empty plaintext: exactly 16 bytes of input (the tag) give an empty result.
      {"00000000000000000000000000000000", "000000000000000000000000", "", "58e2fccefa7e3061367f1d57a4e7455a"},
      {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000",
       "0388dace60b6a392f328c2b971b2fe78 ab6e47d42cec13bdf53a67b21257bddf"},
      {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
       "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a72"
       "1c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
       "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e"
       "21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985"
       "4d5c2af327cd64a62cf35abd2ba6fab4"},
  };
  for (const auto& c : cases) {
    auto plain = op_aes_decrypt(kAes128Gcm, hex(c.key), hex(c.nonce), hex(c.cipher_and_tag));
    ASSERT_TRUE(plain) << plain.error().to_string();
    EXPECT_EQ(to_hex(*plain), c.plain);
    // Flip one bit of the tag, then one of the ciphertext: no plaintext comes back.
    auto tampered = hex(c.cipher_and_tag);
    tampered.back() ^= 1;
    EXPECT_EQ(op_aes_decrypt(kAes128Gcm, hex(c.key), hex(c.nonce), tampered).error().to_string(), "decrypt failed");
    // With exactly 16 bytes there is no ciphertext, and byte 0 would belong to the tag.
    if (tampered.size() > 16) {
      // Starting again from the untouched bytes leaves the ciphertext bit as the only change.
      tampered = hex(c.cipher_and_tag);
      tampered[0] ^= 0x80;
      EXPECT_FALSE(op_aes_decrypt(kAes128Gcm, hex(c.key), hex(c.nonce), tampered));
    }
  }
  // Fifteen bytes cannot hold a tag. The key and nonce lengths are right, so the failure is
  // reported as a decrypt failure and not as a key/IV error.
  EXPECT_EQ(op_aes_decrypt(kAes128Gcm, std::vector<std::uint8_t>(16), std::vector<std::uint8_t>(12),
                           std::vector<std::uint8_t>(15))
                .error()
                .kind(),
            HostOpError::Kind::DecryptFailed);
}

TEST(AesDecrypt, IntoVariantLeavesNoUnauthenticatedPlaintext) {
  auto data = hex("0388dace60b6a392f328c2b971b2fe78 ab6e47d42cec13bdf53a67b21257bddf");
  data[20] ^= 1;  // corrupt the tag
  std::vector<std::uint8_t> out(data.size(), 0xEE);
  auto n = op_aes_decrypt_into(kAes128Gcm, std::vector<std::uint8_t>(16), std::vector<std::uint8_t>(12), data, out);
  ASSERT_FALSE(n);
  EXPECT_EQ(to_hex(std::span(out).first(16)), std::string(32, '0'));
  // In place decryption (out aliases data) works for the CBC path.
  const auto cbc = with_padding_block(hex("7649abac8119b246cee98e9b12e9197d"), kNistKey128);
  // A mutable copy, because the same buffer is passed as both input and output.
  auto buffer = cbc;
  auto len = op_aes_decrypt_into(kAes128Cbc, kNistKey128, kNistIv, buffer, buffer);
  ASSERT_TRUE(len);
  // The returned length excludes the trailer: 16 of the 32 bytes are plaintext. What is left in
  // the buffer after them is not part of the result.
  EXPECT_EQ(to_hex(std::span(buffer).first(*len)), "6bc1bee22e409f96e93d7e117393172a");
}

TEST(ChaCha20, Rfc8439Vectors) {
  const auto key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
  const auto nonce = hex("000000000000004a00000000");
  auto data = bytes_of(
      "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen "
      "would be it.");
  // The operation works in place, so the plaintext is kept for the round trip below.
  const auto original = data;
  // The 114 bytes take two 64-byte keystream blocks, at counters 1 and 2, the second only in part.
  ASSERT_TRUE(op_chacha20_xor(key, nonce, 1, data));
  EXPECT_EQ(to_hex(data),
            "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
            "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
            "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
            "5af90bbf74a35be6b40b8eedf2785e42874d");
  // The same call decrypts.
  ASSERT_TRUE(op_chacha20_xor(key, nonce, 1, data));
  EXPECT_EQ(data, original);
  // Appendix A.2 #1: all-zero key, nonce and plaintext at counter 0 give the raw keystream.
  std::vector<std::uint8_t> zeros(64, 0);
  ASSERT_TRUE(op_chacha20_xor(std::vector<std::uint8_t>(32), std::vector<std::uint8_t>(12), 0, zeros));
  EXPECT_EQ(to_hex(zeros),
            "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
            "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586");
}

TEST(ChaCha20, KeyNonceLengthsAndCounterExhaustion) {
  std::vector<std::uint8_t> data(10, 7);
  auto result = op_chacha20_xor(std::vector<std::uint8_t>(16), std::vector<std::uint8_t>(12), 0, data);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "invalid key/IV: ChaCha20 needs 32-byte key and 12-byte nonce, got 16/12");
  const std::vector<std::uint8_t> key(32, 1), nonce(12, 2);
  // The last counter value leaves no block at all; one below it leaves room for exactly one.
  std::vector<std::uint8_t> empty;
  // Empty input needs no keystream block, so even the last counter value is accepted.
  EXPECT_TRUE(op_chacha20_xor(key, nonce, 0xFFFFFFFFu, empty));
  std::vector<std::uint8_t> one(1, 0);
  result = op_chacha20_xor(key, nonce, 0xFFFFFFFFu, one);
  ASSERT_FALSE(result);
  // Running out of counter values is reported under the same kind as wrong key or nonce lengths,
  // so only the message can separate them.
  EXPECT_EQ(result.error().kind(), HostOpError::Kind::InvalidKeyIv);
  EXPECT_EQ(one[0], 0);  // refused input is left unchanged
  std::vector<std::uint8_t> block(64, 0);
  // 64 bytes use the block at 0xFFFFFFFE and nothing more. A 65th byte would need the block at
  // 0xFFFFFFFF, which is refused.
  EXPECT_TRUE(op_chacha20_xor(key, nonce, 0xFFFFFFFEu, block));
  std::vector<std::uint8_t> two_blocks(65, 0);
  EXPECT_FALSE(op_chacha20_xor(key, nonce, 0xFFFFFFFEu, two_blocks));
  // The room is checked before anything is written: the first 64 bytes would have fitted, yet they
  // too stay unchanged.
  EXPECT_EQ(two_blocks, std::vector<std::uint8_t>(65, 0));
}

TEST(ChaCha20, KeystreamContinuesAcrossCalls) {
  // Counter n over bytes [64n, ...) equals the tail of one call from counter 0.
  const std::vector<std::uint8_t> key(32, 9), nonce(12, 3);
  std::vector<std::uint8_t> whole(300, 0);
  ASSERT_TRUE(op_chacha20_xor(key, nonce, 0, whole));
  // 128 bytes are two keystream blocks, so the tail starts at counter 2. Both calls end in a
  // partial block of 44 bytes.
  std::vector<std::uint8_t> tail(300 - 128, 0);
  ASSERT_TRUE(op_chacha20_xor(key, nonce, 2, tail));
  EXPECT_EQ(to_hex(tail), to_hex(std::span(whole).subspan(128)));
}

TEST(Hmac, Rfc4231Vectors) {
  struct Case {
    std::vector<std::uint8_t> key, data;
    std::string mac;
  };
  // The 131-byte keys exceed the 64-byte SHA-256 block, so HMAC hashes them first, while shorter
  // keys are padded with zeros. The last row has both key and data empty, which must still give a
  // MAC.
  const Case cases[] = {
      {std::vector<std::uint8_t>(20, 0x0b), bytes_of("Hi There"),
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::vector<std::uint8_t>(20, 0xaa), std::vector<std::uint8_t>(50, 0xdd),
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
      {hex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::vector<std::uint8_t>(50, 0xcd),
       "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
      {std::vector<std::uint8_t>(131, 0xaa), bytes_of("Test Using Larger Than Block-Size Key - Hash Key First"),
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
      {std::vector<std::uint8_t>(131, 0xaa),
       bytes_of("This is a test using a larger than block-size key and a larger than block-size data. The key "
                "needs to be hashed before being used by the HMAC algorithm."),
       "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
      {{}, {}, "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
  };
  // The MAC comes back directly and not as an expected, so no key length is an error here, unlike
  // for the ciphers.
  for (const auto& c : cases) EXPECT_EQ(to_hex(op_hmac_sha256(c.key, c.data)), c.mac);
}

TEST(Sha256, PublishedDigests) {
  EXPECT_EQ(to_hex(op_sha256({})), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(to_hex(op_sha256(bytes_of("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // At 56 bytes the message leaves no room in its block for the padding byte and the 8-byte
  // length, 65 bytes in all, so the padding spills into a second block.
  EXPECT_EQ(to_hex(op_sha256(bytes_of("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // One million bytes are exactly 15625 blocks of 64, so the padding fills a block of its own
  // after a long run of full ones.
  EXPECT_EQ(to_hex(op_sha256(std::vector<std::uint8_t>(1000000, 'a'))),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}
