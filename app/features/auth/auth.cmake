# The account pages: the sign-in screen, the AniList link screen, the AniList entry dialog and the
# AniList library, their view models and QML (`Tavro.Auth`). Included from app/CMakeLists.txt.

add_library(app_account_screens STATIC
  features/auth/account_page_model.cpp
  features/auth/account_screen_ports.cpp
  features/auth/account_screens.cpp
  features/auth/account_screens_runtime.cpp
  features/auth/anilist_entry_list_model.cpp
  features/auth/auth_module.cpp
  features/auth/device_code_page_model.cpp
  features/auth/device_codes.cpp
  features/auth/title_stand_in_model.cpp
  features/auth/tv_anilist_entry_dialog_model.cpp
  features/auth/tv_anilist_library_model.cpp
  features/auth/tv_anilist_link_screen_model.cpp
  features/auth/tv_auth_screen_model.cpp)
target_link_libraries(app_account_screens PUBLIC app_core app_ui app_accounts app_media Qt6::Quick Qt6::Qml PRIVATE tavro_warnings)
set(_auth_qml AccountButton PageHeader QrPlate TvTextField StepperButton AnilistEntryCell TvAuthScreen
    TvAnilistLinkScreen TvAnilistEntryDialog TvAnilistLibraryScreen TitleStandInPage)
list(TRANSFORM _auth_qml PREPEND features/auth/qml/)
list(TRANSFORM _auth_qml APPEND .qml)
qt_add_resources(app_account_screens auth_qml PREFIX /tavro/auth BASE features/auth/qml FILES ${_auth_qml})
target_link_libraries(app_shell PUBLIC app_account_screens)

if(TAVRO_BUILD_TESTS)
  add_library(app_account_screens_testing STATIC
    features/auth/testing/scripted_ports.cpp features/auth/testing/account_world.cpp)
  target_link_libraries(app_account_screens_testing PUBLIC app_account_screens app_accounts_testing
                                                    PRIVATE tavro_warnings)

  # View models on fake time: polls, codes, the e-mail form, the entry dialog's steppers, the library;
  # the sign-in and link screens over the real account providers against the fake account server.
  tavro_app_test(NAME app_account_screens_tests LABEL accounts-ui accounts
    SOURCES features/auth/tests/sign_in_models_test.cpp features/auth/tests/anilist_models_test.cpp
            features/auth/tests/account_pages_server_test.cpp
    DEPS app_account_screens_testing app_core_testing)
  target_compile_options(app_account_screens_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

if(TAVRO_BUILD_TESTS)
  # The pages on screen with remote keys, the QR codes read back (zbar).
  tavro_app_test(NAME app_account_screens_view_tests LABEL accounts-ui accounts GUI
    SOURCES features/auth/tests/account_pages_view_test.cpp ui/tests/quick_scene.cpp
    DEPS app_account_screens_testing app_media_testing app_shell app_core_testing Qt6::Test PkgConfig::ZBAR)
  target_compile_options(app_account_screens_view_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

if(TAVRO_BUILD_TESTS)
  # Every account page in each state, dark and light, in the three languages, as PNG files for review.
  tavro_app_test(NAME app_account_screenshots LABEL screenshots accounts-ui GUI WHOLE
    SOURCES features/auth/tests/account_screenshots.cpp ui/tests/quick_scene.cpp
    DEPS app_account_screens_testing app_media_testing app_shell app_core_testing app_browse_testing
         app_stores_testing Qt6::Test)
  target_compile_definitions(app_account_screenshots PRIVATE
    TAVRO_FONTS_DIR="${TAVRO_PRODUCT_DIR}/data/fonts" TAVRO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  target_compile_options(app_account_screenshots PRIVATE -UQT_NO_CAST_FROM_ASCII)
  add_dependencies(app_account_screenshots app_theme_fonts)
endif()
