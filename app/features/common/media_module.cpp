/*
 * Makes the shared media components usable from QML. Registering types is process-wide and happens
 * on the first call, while the image provider belongs to one engine and is installed on every
 * call. The Media singleton holds no state and forwards to the free functions of the image
 * provider and the list model. Registration has to come before an engine loads QML that imports
 * the module.
 */
#include "features/common/media_module.h"

#include "features/common/corner_mask_item.h"
#include "features/common/image/network_image_provider.h"
#include "features/common/media_item_model.h"

#include <QQmlEngine>

namespace tavro::app {

namespace {

// The `Media` singleton: what the shared QML components ask of C++.
class MediaSingleton final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The image source of an artwork address; empty for addresses the image path refuses.
    Q_INVOKABLE QString imageSource(const QString &url) const { return networkImageSource(url); }
    Q_INVOKABLE QString formatTag(const QString &mediaType) const { return mediaFormatTag(mediaType); }
    Q_INVOKABLE QString classicBadge(const QString &mediaType) const { return classicMediaTypeBadge(mediaType); }
};

} // namespace

void registerMediaModule(QQmlEngine &engine, ImageLoader &loader) {
    // A function-local static is initialised once even if calls overlap, so the lambda's
    // registrations are not repeated for a second engine.
    static const bool done = [] {
        constexpr const char *kUri = "Tavro.Media";
        // QML calls the factory when an engine first needs the singleton, and that engine owns the
        // object returned.
        qmlRegisterSingletonType<MediaSingleton>(kUri, 1, 0, "Media",
                                                 [](QQmlEngine *, QJSEngine *) -> QObject * { return new MediaSingleton; });
        qmlRegisterType<CornerMaskItem>(kUri, 1, 0, "CornerMask");
        // QML can name the type and its roles but cannot create one; instances have to come from
        // C++.
        qmlRegisterUncreatableType<MediaItemListModel>(kUri, 1, 0, "MediaItemListModel",
                                                       QStringLiteral("built by view models"));
        static constexpr const char *kComponents[] = {"TvNetworkImage", "TvMovieCard",       "TvTop10Card",
                                                      "TvMovieRow",     "MediaRowErrorState", "TvRetryButton",
                                                      "TvSpinner",      "MediaIcon",          "CardStar"};
        // The file name doubles as the QML type name, so "TvSpinner" loads
        // qrc:/tavro/media/TvSpinner.qml. A new component needs both an entry above and a resource
        // under that path.
        for (const char *name : kComponents)
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/media/%1.qml").arg(QLatin1String(name))), kUri, 1, 0, name);
        return true;
    }();
    (void)done;
    // This stays outside the one-time block, otherwise a second engine would have no provider for
    // its image sources.
    installNetworkImageProvider(engine, loader);
}

} // namespace tavro::app

#include "media_module.moc"
