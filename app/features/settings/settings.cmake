# The settings hub and what it brings: the update service and dialog, the theme preview and prompt, the
# artwork palette and the QR code item (shared with the account screens). Included from app/CMakeLists.txt.

# The maker's addresses (see core/update/maker_links.h); each is replaced for a run by its environment
# variable of the same name.
set(TAVRO_UPDATE_SITE_URL "https://get.tavrotv.app" CACHE STRING "Built-in download site (update manifest, share link)")
set(TAVRO_UPDATE_PLATFORM "linux" CACHE STRING "Platform entry of the update manifest this build installs")
set(TAVRO_SHARE_SHORT_CODE "4817302" CACHE STRING "Built-in short code of the download page")
set(TAVRO_COMMUNITY_CHAT_URL "https://t.me/tavrotv" CACHE STRING "Built-in community chat link")
set(TAVRO_COMMUNITY_INVITE_URL "https://discord.gg/tavrotv" CACHE STRING "Built-in community invite link")

# Update check, download, digest check and installer start. Qt Gui only for the desktop's file handler.
add_library(app_update STATIC
  core/update/update_manifest.cpp
  core/update/update_package.cpp
  core/update/app_updater_service.cpp
  core/update/maker_links.cpp)
target_link_libraries(app_update PUBLIC app_core app_net Qt6::Gui PRIVATE tavro_warnings)
target_compile_definitions(app_update PRIVATE
  TAVRO_UPDATE_SITE_URL="${TAVRO_UPDATE_SITE_URL}" TAVRO_UPDATE_PLATFORM="${TAVRO_UPDATE_PLATFORM}"
  TAVRO_SHARE_SHORT_CODE="${TAVRO_SHARE_SHORT_CODE}" TAVRO_COMMUNITY_CHAT_URL="${TAVRO_COMMUNITY_CHAT_URL}"
  TAVRO_COMMUNITY_INVITE_URL="${TAVRO_COMMUNITY_INVITE_URL}")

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
    SOURCES ui/palette/tests/artwork_palette_test.cpp DEPS app_palette app_core_testing app_net_testing)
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
