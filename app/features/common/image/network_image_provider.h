#pragma once
// The QML side of the image path: the async image provider `tavro-net` that serves TvNetworkImage
// through the shared ImageLoader. An image source is "image://tavro-net/" followed by the address in
// URL-safe base64, so any http(s) address survives the trip through the image URL unchanged;
// `networkImageSource` builds it and gives an empty source for every address the loader refuses.
// The engine asks for the image at the item's sourceSize, which is the decode size; a delegate that goes
// away cancels its response, which aborts the transfer.

#include "features/common/image/image_loader.h"

#include <QQuickAsyncImageProvider>

class QQmlEngine;

namespace tavro::app {

inline constexpr const char *kNetworkImageProviderId = "tavro-net";

QString networkImageSource(const QString &url);
// The address inside a source built by networkImageSource, or empty.
QUrl networkImageAddress(const QString &providerId);

class NetworkImageProvider final : public QQuickAsyncImageProvider {
public:
    // `loader` must outlive the engine the provider is installed on.
    explicit NetworkImageProvider(ImageLoader &loader) : m_loader(loader) {}
    QQuickImageResponse *requestImageResponse(const QString &id, const QSize &requestedSize) override;

private:
    ImageLoader &m_loader;
};

// Installs the provider on `engine` (which takes ownership of it).
void installNetworkImageProvider(QQmlEngine &engine, ImageLoader &loader);

} // namespace tavro::app
