/*
 * Seals and opens single values with AES-256-GCM through OpenSSL's EVP interface. A key comes in
 * through create, which checks its length, or is made by randomKey at that same length. seal
 * writes nonce, ciphertext and tag into one buffer, and open cuts those three pieces out again by
 * fixed offsets, so the two must change together. A failure while sealing throws, whereas a value
 * that does not authenticate comes back as nothing.
 */
#include "core/stores/box_cipher.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace tavro::app {

namespace {

constexpr int nonceSize = 12;
constexpr int tagSize = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx) throw std::bad_alloc();
    return ctx;
}

const unsigned char *bytes(QByteArrayView view) { return reinterpret_cast<const unsigned char *>(view.data()); }

} // namespace

std::expected<BoxCipher, QString> BoxCipher::create(const QByteArray &key) {
    if (key.size() != keySize) {
        return std::unexpected(QStringLiteral("invalid encryption key: %1 bytes, expected %2").arg(key.size()).arg(keySize));
    }
    return BoxCipher(key);
}

QByteArray BoxCipher::randomKey() {
    QByteArray key(keySize, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), keySize) != 1) {
        throw std::runtime_error("the system random source failed");
    }
    return key;
}

QByteArray BoxCipher::seal(QByteArrayView plain, QByteArrayView associated) const {
    // GCM ciphertext is as long as its plain text, so a 5-byte value takes 12 + 5 + 16 = 33 bytes.
    QByteArray out(nonceSize + plain.size() + tagSize, Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(out.data());
    // The nonce is new for every call: repeating one under the same key breaks GCM's secrecy and
    // its authentication.
    if (RAND_bytes(nonce, nonceSize) != 1) throw std::runtime_error("the system random source failed");
    auto ctx = newContext();
    int len = 0;
    // The update with a null output takes in the associated data, which is authenticated but not
    // stored, and has to come before the plain text.
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(m_key), nonce) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(associated), int(associated.size())) == 1 &&
              EVP_EncryptUpdate(ctx.get(), nonce + nonceSize, &len, bytes(plain), int(plain.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), nonce + nonceSize + len, &len) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tagSize, nonce + nonceSize + plain.size()) == 1;
    if (!ok) throw std::runtime_error("AES-GCM encryption failed");
    return out;
}

std::optional<QByteArray> BoxCipher::open(QByteArrayView sealed, QByteArrayView associated) const {
    // 28 bytes is the length of a sealed empty value; anything shorter would make plainSize
    // negative.
    if (sealed.size() < nonceSize + tagSize) return std::nullopt;
    const qsizetype plainSize = sealed.size() - nonceSize - tagSize;
    QByteArray plain(plainSize, Qt::Uninitialized);
    auto ctx = newContext();
    int len = 0;
    // The tag is passed in a copy: the ctrl call takes a non-const pointer.
    QByteArray tag(sealed.data() + nonceSize + plainSize, tagSize);
    // Decrypted bytes count for nothing until the final call has checked the tag, so a failed step
    // discards them all.
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(m_key), bytes(sealed)) == 1 &&
              EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(associated), int(associated.size())) == 1 &&
              EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()), &len,
                                bytes(sealed) + nonceSize, int(plainSize)) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(plain.data()) + len, &len) == 1;
    if (!ok) return std::nullopt;
    return plain;
}

} // namespace tavro::app
