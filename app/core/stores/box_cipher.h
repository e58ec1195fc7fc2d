#pragma once
// AES-256-GCM for the values of an encrypted box. Every sealed value carries its own random 96-bit nonce
// and a 128-bit tag; the caller passes the entry's key as associated data, so a value copied under another
// key fails to open instead of reading as someone else's setting.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <expected>
#include <optional>

namespace tavro::app {

class BoxCipher {
public:
    static constexpr int keySize = 32;

    // Fails unless `key` is exactly 32 bytes.
    static std::expected<BoxCipher, QString> create(const QByteArray &key);
    // 32 bytes from the system's cryptographic random source.
    static QByteArray randomKey();

    // nonce (12) | ciphertext | tag (16)
    QByteArray seal(QByteArrayView plain, QByteArrayView associated) const;
    // The plain bytes, or nothing when the value was not sealed under this key and associated data.
    std::optional<QByteArray> open(QByteArrayView sealed, QByteArrayView associated) const;

private:
    explicit BoxCipher(QByteArray key) : m_key(std::move(key)) {}
    QByteArray m_key;
};

} // namespace tavro::app
