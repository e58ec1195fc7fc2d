#include "features/common/image/network_image_provider.h"

#include <QMutex>
#include <QQmlEngine>
#include <QQuickTextureFactory>

namespace tavro::app {

namespace {

constexpr auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

class NetworkImageResponse final : public QQuickImageResponse {
public:
    void attach(std::shared_ptr<ImageLoader::Ticket> ticket) {
        QMutexLocker lock(&m_mutex);
        m_ticket = std::move(ticket);
    }
    void answer(const QImage &image, const QString &error) {
        {
            QMutexLocker lock(&m_mutex);
            m_image = image;
            m_error = error;
        }
        // Sent after the lock is released, since a directly connected receiver may call
        // textureFactory(), which takes the same non-recursive mutex.
        Q_EMIT finished();
    }
    QQuickTextureFactory *textureFactory() const override {
        QMutexLocker lock(&m_mutex);
        return m_image.isNull() ? nullptr : QQuickTextureFactory::textureFactoryForImage(m_image);
    }
    QString errorString() const override {
        QMutexLocker lock(&m_mutex);
        return m_error;
    }
    void cancel() override {
        std::shared_ptr<ImageLoader::Ticket> ticket;
        {
            QMutexLocker lock(&m_mutex);
            ticket = m_ticket;
        }
        // Does not finish the response itself: the loader still answers a cancelled request, and
        // that answer emits finished().
        if (ticket) ticket->cancel();
    }

private:
    // Guards the fields below, as answer() runs on a loader thread while the engine calls the
    // other methods.
    mutable QMutex m_mutex;
    std::shared_ptr<ImageLoader::Ticket> m_ticket;
    QImage m_image;
    QString m_error;
};

} // namespace

QString networkImageSource(const QString &url) {
    const QUrl address(url, QUrl::StrictMode);
    if (!ImageLoader::isLoadableUrl(address)) return {};
    return QStringLiteral("image://%1/").arg(QLatin1String(kNetworkImageProviderId)) +
           QString::fromLatin1(url.toUtf8().toBase64(kBase64));
}

QUrl networkImageAddress(const QString &providerId) {
    const auto decoded = QByteArray::fromBase64Encoding(providerId.toLatin1(), kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    // Malformed text gives an empty URL, which the loader refuses, so the response still finishes,
    // with an error.
    if (!decoded) return {};
    return QUrl(QString::fromUtf8(*decoded), QUrl::StrictMode);
}

QQuickImageResponse *NetworkImageProvider::requestImageResponse(const QString &id, const QSize &requestedSize) {
    auto *response = new NetworkImageResponse;
    // The response is deleted by the engine only after it finished, and it finishes only through this
    // callback, so the raw pointer stays valid for the callback's one call.
    response->attach(m_loader.start(networkImageAddress(id), requestedSize,
                                    [response](const QImage &image, const QString &error) { response->answer(image, error); }));
    return response;
}

void installNetworkImageProvider(QQmlEngine &engine, ImageLoader &loader) {
    // The engine takes ownership of the provider but not of the loader, which must outlive its
    // use.
    engine.addImageProvider(QLatin1String(kNetworkImageProviderId), new NetworkImageProvider(loader));
}

} // namespace tavro::app
