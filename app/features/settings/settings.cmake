# The settings hub and what it brings: the update service and dialog, the theme preview and prompt, the
# artwork palette and the QR code item (shared with the account screens). Included from app/CMakeLists.txt.

# The maker's addresses are values of the run's configuration (core/app_config.h, defaults in
# app/CMakeLists.txt); core/update/maker_links.h gathers them for the update check and the settings.

# Update check, download, digest check and installer start. Qt Gui only for the desktop's file handler.
add_library(app_update STATIC
  core/update/update_manifest.cpp
  core/update/update_package.cpp
  core/update/app_updater_service.cpp
  core/update/maker_links.cpp)
target_link_libraries(app_update PUBLIC app_core app_net Qt6::Gui PRIVATE tavro_warnings)

if(TAVRO_BUILD_TESTS)
  tavro_app_test(NAME app_update_tests LABEL settings update
    SOURCES core/update/tests/update_manifest_test.cpp core/update/tests/app_updater_service_test.cpp
    DEPS app_update app_core_testing app_net_testing tavro_test_net)
endif()

# The accent colour of a title's artwork.
add_library(app_palette STATIC ui/palette/artwork_palette_service.cpp)
target_link_libraries(app_palette PUBLIC app_core app_net Qt6::Gui PRIVATE tavro_warnings)
if(TAVRO_BUILD_TESTS)
  tavro_app_test(NAME app_palette_tests LABEL settings GUI
    SOURCES ui/palette/tests/artwork_palette_test.cpp DEPS app_palette app_core_testing app_net_testing tavro_test_net)
endif()

# QR codes drawn as a Qt Quick item (`QrCode` in Tavro.Ui), shared with the account screens.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QRENCODE REQUIRED IMPORTED_TARGET libqrencode)
target_sources(app_ui PRIVATE ui/qr/qr_code.cpp)
target_link_libraries(app_ui PRIVATE PkgConfig::QRENCODE)
if(TAVRO_BUILD_TESTS)
  pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
  tavro_app_test(NAME app_qr_tests LABEL settings ui GUI
    SOURCES ui/qr/tests/qr_code_test.cpp ui/tests/quick_scene.cpp DEPS app_ui app_core_testing Qt6::Test PkgConfig::ZBAR)
endif()

# The settings hub, the theme prompt and the update dialog: view models, painted miniatures and QML
# (`Tavro.Settings`).
add_library(app_settings STATIC
  features/settings/settings_services.cpp
  features/settings/settings_runtime.cpp
  features/settings/account_port.cpp
  features/settings/settings_module.cpp
  features/settings/tv_settings_model.cpp
  features/settings/theme_discovery_model.cpp
  features/settings/theme_schematic.cpp
  features/update/update_dialog_model.cpp)
target_link_libraries(app_settings PUBLIC app_core app_ui app_stores app_update app_accounts app_playback Qt6::Quick Qt6::Qml PRIVATE tavro_warnings)
set(_settings_qml ModalHost DialogFrame DialogButton TvSettingsScreen SettingsCard ThemePreviewCard ThemeDiscoveryDialog
    ChoiceDialog ShareDialog CommunityDialog MessageBar Spinner UpdateDialog)
list(TRANSFORM _settings_qml PREPEND features/settings/qml/)
list(TRANSFORM _settings_qml APPEND .qml)
qt_add_resources(app_settings settings_qml PREFIX /tavro/settings BASE features/settings/qml FILES ${_settings_qml})
target_link_libraries(app_shell PUBLIC app_settings app_palette)

if(TAVRO_BUILD_TESTS)
  tavro_app_test(NAME app_settings_tests LABEL settings GUI
    SOURCES features/settings/tests/settings_model_test.cpp features/settings/tests/update_dialog_test.cpp
            features/settings/tests/theme_preview_test.cpp features/settings/tests/settings_view_test.cpp
            ui/tests/quick_scene.cpp
    DEPS app_settings app_shell app_core_testing app_stores_testing app_net_testing tavro_test_net Qt6::Test)
endif()

if(TAVRO_BUILD_TESTS)
  # The settings hub, the theme prompt and the dialogs as PNG files for review.
  tavro_app_test(NAME app_settings_screenshots LABEL screenshots settings GUI WHOLE
    SOURCES features/settings/tests/settings_screenshots.cpp ui/tests/quick_scene.cpp
    DEPS app_settings app_shell app_core_testing app_stores_testing app_net_testing tavro_test_net Qt6::Test)
  target_compile_definitions(app_settings_screenshots PRIVATE
    TAVRO_FONTS_DIR="${TAVRO_PRODUCT_DIR}/data/fonts" TAVRO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  add_dependencies(app_settings_screenshots app)
endif()
