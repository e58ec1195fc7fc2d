/*
 * Decodes argv entry by entry; bad input is emptied or shortened, never dropped, so argv[i] stays
 * at index i - 1.
 */
#include "platform/arguments.h"

#include <QStringDecoder>

namespace ostrel::platform {

QString argumentFromBytes(const QByteArray &bytes) {
    // Stateless makes a sequence cut off at the end an error, not bytes held for later.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) return QString();
    if (text.size() > kMaxArgumentUnits) {
        qsizetype cut = kMaxArgumentUnits;
        // A high surrogate at index 32,766 would lose its partner, so 32,766 units remain.
        if (text.at(cut - 1).isHighSurrogate()) --cut;
        text.truncate(cut);
    }
    return text;
}

QStringList commandLineArguments(int argc, const char *const *argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(argumentFromBytes(QByteArray(argv[i] ? argv[i] : "")));
    return arguments;
}

} // namespace ostrel::platform
