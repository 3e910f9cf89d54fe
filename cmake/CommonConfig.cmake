# Every target links qv_common: one place for language level, warnings and Qt's safety defines.
add_library(qv_common INTERFACE)
target_compile_features(qv_common INTERFACE cxx_std_20)
target_compile_options(qv_common INTERFACE -Wall -Wextra)
target_compile_definitions(qv_common INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT
  QT_NO_KEYWORDS
  _GLIBCXX_ASSERTIONS)
target_include_directories(qv_common INTERFACE ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
if(QV_FUZZ)
  # Coverage feedback for libFuzzer reaches into the libraries, not only the fuzz entry points.
  target_compile_options(qv_common INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  target_link_options(qv_common INTERFACE -fsanitize=address,undefined)
elseif(QV_SANITIZE)
  target_compile_definitions(qv_common INTERFACE QV_SANITIZED)
  target_compile_options(qv_common INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(qv_common INTERFACE -fsanitize=address,undefined)
endif()
if(NOT QV_SANITIZE)
  # Fortify needs optimisation and gets in the sanitizers' way.
  target_compile_definitions(qv_common INTERFACE $<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=3>)
endif()

# A folder's library: every .cpp/.h in it, linked against the given libraries.
function(qv_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(${name} PUBLIC qv_common ${ARGN})
endfunction()
