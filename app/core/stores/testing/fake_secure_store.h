#pragma once
// An in-memory secure store for tests. `available = false` makes every operation fail as a missing or
// locked keyring does; entries are set directly to stage malformed values (not base64, a 16-byte key).

#include "core/stores/secure_store.h"

#include <QMap>

#include <coroutine>
#include <vector>

namespace tavro::app::testing {

class FakeSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;
    QCoro::Task<> remove(QString name) override;

    bool available = true;
    // Reads, or writes and removals, wait as a keyring does while its prompt waits for an answer (a locked
    // collection; a missing one that must be created), until answerHeld().
    bool holdReads = false;
    bool holdWrites = false;
    QMap<QString, QString> entries;
    int writes = 0;
    int held() const { return int(m_held.size()); }
    // Lets the held operations go on, as if the prompt had been answered now.
    void answerHeld();

private:
    struct Hold {
        FakeSecureStore *store;
        bool held;
        bool await_ready() const noexcept { return !held; }
        void await_suspend(std::coroutine_handle<> waiting) { store->m_held.push_back(waiting); }
        void await_resume() const noexcept {}
    };
    std::vector<std::coroutine_handle<>> m_held;
};

} // namespace tavro::app::testing
