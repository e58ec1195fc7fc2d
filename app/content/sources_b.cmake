# Subtitles, the anime catalogue and IPTV channels: their sources in the content library and their tests.
# Included after app_content exists (or it is made here).

set(APP_CONTENT_SOURCES_B
  ${CMAKE_CURRENT_LIST_DIR}/caption_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/playback_source.cpp
  ${CMAKE_CURRENT_LIST_DIR}/subtitle_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/anime_service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/m3u_parser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iptv_service.cpp)

if(NOT TARGET app_content)
  add_library(app_content STATIC)
  target_link_libraries(app_content PRIVATE tavro_warnings)
endif()
target_sources(app_content PRIVATE ${APP_CONTENT_SOURCES_B})
target_link_libraries(app_content PUBLIC app_tavro_engine app_net app_models)

if(TAVRO_BUILD_TESTS)
  tavro_app_test(NAME app_content_b_tests LABEL content
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/subtitle_service_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/anime_service_test.cpp
            ${CMAKE_CURRENT_LIST_DIR}/tests/iptv_service_test.cpp
    DEPS app_content app_net_testing)
  target_compile_options(app_content_b_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)

  # The real engine's converter and M3U parser behind the services.
  tavro_app_test(NAME app_content_b_engine_tests LABEL content
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/content_engine_test.cpp
    DEPS app_content app_net_testing)
  target_compile_options(app_content_b_engine_tests PRIVATE -UQT_NO_CAST_FROM_ASCII)
  add_dependencies(app_content_b_engine_tests tavro_ffi)
  set_target_properties(app_content_b_engine_tests PROPERTIES BUILD_RPATH "$<TARGET_FILE_DIR:tavro_ffi>")
endif()

if(TAVRO_BUILD_BENCHMARKS)
  tavro_benchmark(NAME app_content_m3u_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench/m3u_bench.cpp
                  DEPS app_content tavro_ffi)
  set_target_properties(app_content_m3u_bench PROPERTIES BUILD_RPATH "$<TARGET_FILE_DIR:tavro_ffi>")
endif()
