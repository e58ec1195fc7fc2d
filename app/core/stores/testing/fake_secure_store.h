#pragma once
// An in-memory secure store for tests. `available = false` makes every operation fail as a missing or
// locked keyring does; entries are set directly to stage malformed values (not base64, a 16-byte key).

#include "core/stores/secure_store.h"

#include <QMap>

namespace tavro::app::testing {

class FakeSecureStore final : public SecureStore {
public:
    QCoro::Task<std::optional<QString>> read(QString name) override;
    QCoro::Task<> write(QString name, QString value) override;
    QCoro::Task<> remove(QString name) override;

    bool available = true;
    QMap<QString, QString> entries;
    int writes = 0;
};

} // namespace tavro::app::testing
