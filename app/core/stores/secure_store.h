#pragma once
// The OS secure store: text values under text names, kept by the desktop's keyring.
//
// Every operation may fail (no keyring service, a locked keyring, the user refusing access); failures
// are SecureStoreError. The real store goes through qtkeychain to the Secret Service with the insecure
// fallback off, so a secret never lands in a plain file when the keyring is missing. Tests use
// testing/fake_secure_store.h.

#include <QCoroTask>
#include <QString>

#include <optional>
#include <stdexcept>

namespace tavro::app {

class SecureStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStore {
public:
    virtual ~SecureStore() = default;
    // The value, or nothing when the entry does not exist.
    virtual QCoro::Task<std::optional<QString>> read(QString name) = 0;
    virtual QCoro::Task<> write(QString name, QString value) = 0;
    // Removing an entry that does not exist succeeds.
    virtual QCoro::Task<> remove(QString name) = 0;
};

class KeychainSecureStore final : public SecureStore {
public:
    // `service` groups the application's entries in the keyring.
    explicit KeychainSecureStore(QString service = QStringLiteral("TavroTV"));
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;
    QCoro::Task<> remove(QString name) override;

private:
    QString m_service;
};

} // namespace tavro::app
