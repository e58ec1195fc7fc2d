#include "core/stores/testing/fake_secure_store.h"

namespace tavro::app::testing {

namespace {
void check(bool available) {
    if (!available) throw SecureStoreError("no keyring service is available");
}
} // namespace

QCoro::Task<std::optional<QString>> FakeSecureStore::read(QString name) {
    check(available);
    auto it = entries.constFind(name);
    co_return it == entries.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> FakeSecureStore::write(QString name, QString value) {
    check(available);
    entries.insert(name, value);
    ++writes;
    co_return;
}

QCoro::Task<> FakeSecureStore::remove(QString name) {
    check(available);
    entries.remove(name);
    co_return;
}

} // namespace tavro::app::testing
