# Product libraries compile their sources in batches of a few files (CMake's unity build): each file on its
# own parses the same standard, Qt, Boost or nlohmann headers and instantiates the same templates again,
# which is most of its compile time. A batch of several files costs about half their separate compiles,
# at the price of recompiling the batch when one of its files changes.
#
# Consequence for the code: files of one library may share a unit, so two files of one library must not
# define the same name at namespace scope (anonymous namespaces and static functions included), and a
# file's `using namespace`, `using` aliases and macros must not change the meaning of a later file's code.
# The whole library compiled as one unit (-DTAVRO_UNITY_BATCH_SIZE=0) is the check that any batching works.
# Files with compile properties of their own (definitions, options, include folders) are compiled apart
# by CMake itself; SKIP_UNITY_BUILD_INCLUSION on a source keeps any other file out of the batches.
# The builds with the fuzzers' coverage instrumentation (asan and fuzz presets) compile the files apart
# until batching has been measured and checked under clang there.
if(TAVRO_FUZZ)
  set(_tavro_unity_default OFF)
else()
  set(_tavro_unity_default ON)
endif()
option(TAVRO_UNITY_LIBRARIES "Compile the product libraries' sources in batches (unity build)" ${_tavro_unity_default})
set(TAVRO_UNITY_BATCH_SIZE 6 CACHE STRING
    "Source files per batch of a product library (0: the whole library as one unit)")

# tavro_unity_library(<target>...)
function(tavro_unity_library)
  if(NOT TAVRO_UNITY_LIBRARIES)
    return()
  endif()
  foreach(target IN LISTS ARGN)
    if(TARGET ${target})
      set_target_properties(${target} PROPERTIES
        UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE ${TAVRO_UNITY_BATCH_SIZE})
      # GCC's warning about a type that uses another type of an anonymous namespace is meant for types
      # defined in headers; in a batch, every source after the first counts as one.
      target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    endif()
  endforeach()
endfunction()
