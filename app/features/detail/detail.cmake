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
