/*
 * Each operation first passes a gate that parks its coroutine in m_held while the matching hold
 * flag is set. Availability is checked after the gate, so an operation released by answerHeld()
 * succeeds or fails by the state at that moment.
 */
#include "core/stores/testing/fake_secure_store.h"

namespace tavro::app::testing {

namespace {
void check(bool available) {
    if (!available) throw SecureStoreError("no keyring service is available");
}
} // namespace

void FakeSecureStore::answerHeld() {
    holdReads = holdWrites = false;
    // Taken out before resuming, since resumed code may hold again and append to m_held.
    auto waiting = std::move(m_held);
    m_held.clear();
    for (auto handle : waiting) handle.resume();
}

QCoro::Task<std::optional<QString>> FakeSecureStore::read(QString name) {
    Hold gate{this, holdReads};
    co_await gate;
    check(available);
    auto it = entries.constFind(name);
    co_return it == entries.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

QCoro::Task<> FakeSecureStore::write(QString name, QString value) {
    Hold gate{this, holdWrites};
    co_await gate;
    check(available);
    entries.insert(name, value);
    ++writes;
    co_return;
}

QCoro::Task<> FakeSecureStore::remove(QString name) {
    Hold gate{this, holdWrites};
    co_await gate;
    check(available);
    entries.remove(name);
    co_return;
}

} // namespace tavro::app::testing
