# Finding things: the filtered catalogue of each media type (state, paging, screen), search, the user's
# list and history, and the Catalog, Library and Live hubs that group them. Included from
# app/CMakeLists.txt. Tests carry the label `browse`.

# The state: filters, pages, the catalogue over the services, search. No QML.
add_library(app_browse_data STATIC
  features/browse/browse_state.cpp
  features/browse/browse_catalog.cpp
  features/browse/browse_options.cpp
  features/browse/filtered_browse_notifier.cpp
  features/browse/browse_providers.cpp
  features/search/search_notifier.cpp)
target_link_libraries(app_browse_data PUBLIC app_core app_content app_metadata app_anilist app_stores app_ui
                                      PRIVATE tavro_warnings)

# The screens: view models, the runtime that makes them for QML, and the `Tavro.Browse` QML module.
add_library(app_browse STATIC
  features/browse/filter_chips.cpp
  features/browse/tv_filtered_browse_screen_model.cpp
  features/browse/browse_runtime.cpp
  features/browse/browse_module.cpp
  features/search/tv_search_screen_model.cpp
  features/library/library_screen_models.cpp
  features/hubs/tv_hub_model.cpp)
target_link_libraries(app_browse PUBLIC app_browse_data app_media app_ui Qt6::Qml Qt6::Quick PRIVATE tavro_warnings)
qt_add_resources(app_browse browse_qml PREFIX /tavro/browse BASE features/browse/qml FILES
  features/browse/qml/TvFilteredBrowseScreen.qml features/browse/qml/FilterRow.qml features/browse/qml/FilterChip.qml
  features/browse/qml/TvDecadeYearPicker.qml features/browse/qml/TvTitleGrid.qml)
qt_add_resources(app_browse search_qml PREFIX /tavro/search BASE features/search/qml FILES
  features/search/qml/TvSearchScreen.qml)
qt_add_resources(app_browse library_qml PREFIX /tavro/library BASE features/library/qml FILES
  features/library/qml/TvLibraryGridScreen.qml features/library/qml/TvMyListScreen.qml
  features/library/qml/TvHistoryScreen.qml)
qt_add_resources(app_browse hubs_qml PREFIX /tavro/hubs BASE features/hubs/qml FILES
  features/hubs/qml/TvHubScreen.qml features/hubs/qml/HubTabStandIn.qml features/hubs/qml/TvCatalogHubScreen.qml
  features/hubs/qml/TvLibraryHubScreen.qml features/hubs/qml/TvLiveHubScreen.qml)
target_link_libraries(app_shell PUBLIC app_browse)

if(TAVRO_BUILD_TESTS)
  # The fixture catalogue: made-up titles with generated artwork, for screen tests, screenshots, benchmarks.
  add_library(app_browse_testing STATIC features/browse/testing/fixture_catalog.cpp)
  target_link_libraries(app_browse_testing PUBLIC app_browse app_media_testing PRIVATE tavro_warnings)
  target_compile_options(app_browse_testing PRIVATE -UQT_NO_CAST_FROM_ASCII)

  tavro_app_test(NAME app_browse_screens_tests LABEL browse GUI WHOLE TIMEOUT 300
    SOURCES features/browse/tests/browse_screens_test.cpp features/browse/tests/browse_scene.h
            ${PROJECT_SOURCE_DIR}/app/ui/tests/quick_scene.cpp
    DEPS app_browse_testing app_shell app_stores_testing Qt6::Test)
  target_compile_options(app_browse_screens_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)

  # The screens as PNG files for review (build folder's screenshots/).
  tavro_app_test(NAME app_browse_screenshots LABEL screenshots browse GUI WHOLE TIMEOUT 300
    SOURCES features/browse/tests/browse_screenshots.cpp features/browse/tests/browse_scene.h
            ${PROJECT_SOURCE_DIR}/app/ui/tests/quick_scene.cpp
    DEPS app_browse_testing app_shell app_stores_testing Qt6::Test)
  target_compile_definitions(app_browse_screenshots PRIVATE
    TAVRO_FONTS_DIR="${TAVRO_PRODUCT_DIR}/data/fonts" TAVRO_SCREENSHOT_DIR="${CMAKE_BINARY_DIR}/screenshots")
  target_compile_options(app_browse_screenshots PRIVATE -UQT_NO_CAST_FROM_ASCII)

  # Merging pages, and a held key through a 500-title grid (see the file's head).
  tavro_benchmark(NAME app_browse_bench
    SOURCES features/browse/bench/browse_bench.cpp ${PROJECT_SOURCE_DIR}/app/ui/tests/quick_scene.cpp
    DEPS app_browse_testing app_shell app_stores_testing GTest::gtest Qt6::Test)
  if(TARGET app_browse_bench)
    target_compile_options(app_browse_bench PRIVATE -UQT_NO_CAST_FROM_ASCII)
  endif()

  tavro_app_test(NAME app_browse_data_tests LABEL browse
    SOURCES features/browse/tests/browse_notifier_test.cpp features/search/tests/search_test.cpp
    DEPS app_browse app_core_testing)
  target_compile_options(app_browse_data_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
endif()
