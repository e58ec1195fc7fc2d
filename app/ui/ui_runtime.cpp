/*
 * Makes one set of UI objects per QML engine available to QML and to C++ items. Type registration
 * is process-wide and happens once, while each engine gets its own runtime, stored as a dynamic
 * property on that engine. The singleton callbacks and the static lookups both go through this
 * property, so the same registered type resolves to different objects in different engines. The
 * runtime has to exist before QML first uses a singleton, because the callbacks return null
 * without it.
 */
#include "ui/ui_runtime.h"

#include "ui/brand/brand_mark_item.h"
#include "ui/focus/focus_navigator.h"
#include "ui/focus/tv_focusable_item.h"
#include "ui/l10n/localization_state.h"
#include "ui/qr/qr_code.h"
#include "ui/splash/splash_controller.h"
#include "ui/splash/splash_layer_item.h"
#include "ui/theme/theme_controller.h"

#include <QQmlEngine>

namespace tavro::app::ui {

namespace {

constexpr const char *kRuntimeProperty = "tavroUiRuntime";
constexpr const char *kUri = "Tavro.Ui";

// The getter is a template argument, so each instantiation is a plain function that needs no
// captured state.
template <typename T, T &(UiRuntime::*Get)() const>
QObject *singletonOf(QQmlEngine *engine, QJSEngine *) {
    UiRuntime *runtime = UiRuntime::ofEngine(engine);
    if (!runtime) return nullptr;
    QObject *object = &(runtime->*Get)();
    // Without this the QML engine would take ownership of the returned singleton and delete an
    // object that C++ code still holds.
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

void registerTypesOnce() {
    // The static initialiser runs the lambda on the first call only, so a second engine doesn't
    // register the types again.
    static const bool done = [] {
        qmlRegisterSingletonType<ThemeController>(kUri, 1, 0, "Theme",
                                                  singletonOf<ThemeController, &UiRuntime::theme>);
        qmlRegisterSingletonType<LocalizationState>(kUri, 1, 0, "L10n",
                                                    singletonOf<LocalizationState, &UiRuntime::l10n>);
        qmlRegisterSingletonType<FocusNavigator>(kUri, 1, 0, "TvFocus", singletonOf<FocusNavigator, &UiRuntime::focus>);
        qmlRegisterSingletonType<Navigator>(kUri, 1, 0, "Navigator", singletonOf<Navigator, &UiRuntime::navigator>);
        qmlRegisterType<TvFocusableItem>(kUri, 1, 0, "TvFocusableBase");
        qmlRegisterType<BrandMarkItem>(kUri, 1, 0, "VectorMarkPainter");
        qmlRegisterType<SplashLayerItem>(kUri, 1, 0, "SplashLayerPainter");
        qmlRegisterType<SplashController>(kUri, 1, 0, "SplashController");
        qmlRegisterType<QrCodeItem>(kUri, 1, 0, "QrCode");
        static constexpr const char *kComponents[] = {"TvFocusable", "TavroTvMark", "TavroTvWordmark",
                                                      "TavroTvBrandLockup", "SplashOverlayHost", "PageStack"};
        // Each name serves as both file name and QML type: "PageStack" loads
        // qrc:/tavro/ui/PageStack.qml.
        for (const char *name : kComponents)
            qmlRegisterType(QUrl(QStringLiteral("qrc:/tavro/ui/%1.qml").arg(QLatin1String(name))), kUri, 1, 0, name);
        return true;
    }();
    (void)done;
}

} // namespace

// The engine is the parent, so it deletes the runtime, which in turn deletes the theme,
// localisation and focus objects. The focus navigator receives this runtime before m_backGate is
// constructed, so its constructor must not use the gate.
UiRuntime::UiRuntime(AppContainer &container, QQmlEngine &engine)
    : QObject(&engine),
      m_container(container),
      m_theme(new ThemeController(container, this)),
      m_l10n(new LocalizationState(this)),
      m_focus(new FocusNavigator(*this, this)),
      m_backGate(container.clock()) {
    // Stored as a QObject pointer because ofEngine reads the property back as exactly that type.
    engine.setProperty(kRuntimeProperty, QVariant::fromValue<QObject *>(this));
}

UiRuntime::~UiRuntime() = default;

UiRuntime *UiRuntime::ofEngine(const QQmlEngine *engine) {
    // A missing property yields a null pointer, which qobject_cast passes through, so an engine
    // without a runtime gives null.
    return engine ? qobject_cast<UiRuntime *>(engine->property(kRuntimeProperty).value<QObject *>()) : nullptr;
}

UiRuntime *UiRuntime::of(const QObject *qmlObject) { return ofEngine(qmlEngine(qmlObject)); }

UiRuntime &registerUiModule(QQmlEngine &engine, AppContainer &container) {
    registerTypesOnce();
    // No delete is needed, as the constructor makes the engine the parent.
    return *new UiRuntime(container, engine);
}

} // namespace tavro::app::ui
