// The durability test's child: writes to a box in a loop and prints the number of every write whose
// future completed, until the test kills it. Usage: box_writer_child <folder> <box> <first number> [sealed]

#include "core/stores/box.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

using namespace tavro::app;

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString name = QString::fromLocal8Bit(argv[2]);
    const qint64 first = QByteArray(argv[3]).toLongLong();
    std::optional<BoxCipher> cipher;
    if (argc > 4) cipher = *BoxCipher::create(QByteArray(32, 's'));
    auto box = Box::open(folder, name, cipher, Logger());

    // Writes go out in small bursts so that several share a transaction; every 40 writes the box is
    // compacted, so kills also land inside a VACUUM.
    for (qint64 i = first; i < first + 100000; i += 4) {
        std::vector<QFuture<void>> pending;
        for (qint64 j = i; j < i + 4; ++j) {
            const QString value = QStringLiteral("value %1 ").arg(j).repeated(8);
            pending.push_back(box->put(QStringLiteral("k%1").arg(j), QVariantMap{{QStringLiteral("n"), j}, {QStringLiteral("text"), value}}));
            pending.push_back(box->put(QStringLiteral("counter"), j));
        }
        if ((i - first) % 40 == 0) pending.push_back(box->compact());
        for (auto &future : pending) future.waitForFinished();
        for (qint64 j = i; j < i + 4; ++j) std::printf("%lld\n", static_cast<long long>(j));
        std::fflush(stdout);
    }
    return 0;
}
