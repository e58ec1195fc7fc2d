# The title detail screen, its seasons and episodes section and the person screen: their data (keyed
# providers over the metadata service, AniList and the engine's anime catalogues), view models and QML.
# Included from app/CMakeLists.txt.

# The anime catalogue look-up sits with the anime service: the playback sources use it too.
target_sources(app_content PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../../content/anime_catalog_lookup.cpp)

# The data: providers, labels, paging and sorting. No QML.
add_library(app_detail_data STATIC
  features/detail/detail_sources.cpp
  features/detail/detail_providers.cpp
  features/detail/detail_labels.cpp
  features/detail/episode_paging.cpp
  features/detail/person_credit_sort.cpp)
target_link_libraries(app_detail_data PUBLIC app_core app_content app_metadata app_anilist app_stores app_ui
                                      PRIVATE tavro_warnings)
target_link_libraries(app_shell PUBLIC app_detail_data)

if(TAVRO_BUILD_TESTS)
  tavro_app_test(NAME app_detail_data_tests LABEL detail
    SOURCES features/detail/tests/anime_catalog_lookup_test.cpp features/detail/tests/detail_providers_test.cpp
            features/detail/tests/detail_labels_test.cpp features/detail/tests/episode_paging_test.cpp
            features/detail/tests/person_credit_sort_test.cpp
    DEPS app_detail_data app_core_testing app_stores_testing app_net_testing)
  target_compile_options(app_detail_data_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

# The pages: view models of the title page, its seasons section, its dialogs and the person page, the
# pages' navigation, and their QML (qrc:/tavro/detail/).
add_library(app_detail STATIC
  features/detail/episode_list_model.cpp
  features/detail/tv_seasons_section_model.cpp
  features/detail/tv_detail_screen_model.cpp
  features/detail/tv_person_screen_model.cpp
  features/detail/detail_pages.cpp
  features/detail/title_playback.cpp
  features/detail/detail_runtime.cpp)
target_link_libraries(app_detail PUBLIC app_detail_data app_media app_accounts app_playback app_trailer Qt6::Quick Qt6::Qml
                                 PRIVATE tavro_warnings)
set(_detail_qml TvDetailScreen TvSeasonsEpisodesSection EpisodeCard DetailButton DetailRow JumpToEpisodeDialog
    AllSeasonsDialog TvPersonScreen)
list(TRANSFORM _detail_qml PREPEND features/detail/qml/)
list(TRANSFORM _detail_qml APPEND .qml)
qt_add_resources(app_detail detail_qml PREFIX /tavro/detail BASE features/detail/qml FILES ${_detail_qml})
target_link_libraries(app_shell PUBLIC app_detail)

if(TAVRO_BUILD_TESTS)
  # The fakes every detail test builds on: the world of a title page and a playback that pushes a route.
  add_library(app_detail_testing STATIC features/detail/testing/detail_world.cpp)
  target_link_libraries(app_detail_testing PUBLIC app_detail app_accounts_testing app_stores_testing app_core_testing
                                           PRIVATE tavro_warnings)

  tavro_app_test(NAME app_detail_tests LABEL detail GUI
    SOURCES features/detail/tests/detail_screen_model_test.cpp features/detail/tests/seasons_section_model_test.cpp
            features/detail/tests/person_screen_model_test.cpp
    DEPS app_detail_testing)
  target_compile_options(app_detail_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

if(TAVRO_BUILD_TESTS)
  # The pages on screen, driven with remote keys.
  tavro_app_test(NAME app_detail_view_tests LABEL detail GUI
    SOURCES features/detail/tests/detail_view_test.cpp features/detail/tests/detail_scene.h
            ${PROJECT_SOURCE_DIR}/app/ui/tests/quick_scene.cpp
    DEPS app_detail_testing app_media_testing Qt6::Test)
  target_compile_options(app_detail_view_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()

if(TAVRO_BUILD_TESTS)
  # The pages as PNG files for review (build folder's screenshots/).
  tavro_app_test(NAME app_detail_screenshots LABEL screenshots detail GUI WHOLE TIMEOUT 300
    SOURCES features/detail/tests/detail_screenshots.cpp features/detail/tests/detail_scene.h
            ${PROJECT_SOURCE_DIR}/app/ui/tests/quick_scene.cpp
    DEPS app_detail_testing app_media_testing Qt6::Test)
  target_compile_definitions(app_detail_screenshots PRIVATE
    TAVRO_FONTS_DIR="${TAVRO_PRODUCT_DIR}/data/fonts" TAVRO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  target_compile_options(app_detail_screenshots PRIVATE -UQT_NO_CAST_FROM_ASCII)
  add_dependencies(app_detail_screenshots app)
endif()

# The title page in the product against the fixture world (label e2e).
if(COMMAND tavro_e2e_test)
  tavro_e2e_test(NAME detail_e2e SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/detail_e2e_test.cpp LABELS detail)
endif()
