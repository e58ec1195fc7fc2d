// Test helper: prints the application's secure-store entry <name> from the session's keyring, or "none";
// exits 2 when the keyring cannot be read.
//   ostrel_keyring_lookup <name>

#include "core/stores/secure_store.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <cstdio>

namespace {

QCoro::Task<int> lookUp(QString name) {
    tavro::app::KeychainSecureStore store;
    try {
        const std::optional<QString> value = co_await store.read(name);
        std::printf("%s\n", value ? qPrintable(*value) : "none");
        co_return 0;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "keyring: %s\n", error.what());
        co_return 2;
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    return QCoro::waitFor(lookUp(QString::fromLocal8Bit(argv[1])));
}
