# Every third-party library the project links, found once.
find_package(Qt6 6.4 REQUIRED COMPONENTS Core Gui Widgets Network DBus Concurrent Test Svg)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(FFTW3F REQUIRED IMPORTED_TARGET fftw3f)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)
pkg_check_modules(HTTPCODINGS REQUIRED IMPORTED_TARGET zlib libbrotlidec)
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
pkg_check_modules(MD4C REQUIRED IMPORTED_TARGET md4c)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-i18n icu-uc)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib) # test HTTP servers only
pkg_check_modules(BROTLIENC REQUIRED IMPORTED_TARGET libbrotlienc) # tests that send Brotli bodies only

# Engines from scripts/setup. whisper's config finds ggml through llama's, so llama comes first.
if(BREVICANTO_DEPS)
  find_package(llama CONFIG REQUIRED)
  find_package(whisper CONFIG REQUIRED)
  set(BREVICANTO_HAVE_ENGINES ON)
  add_library(brevicanto_sherpa_location INTERFACE)
  target_compile_definitions(brevicanto_sherpa_location INTERFACE
    BREVICANTO_SHERPA_DIR="${BREVICANTO_DEPS}/lib/sherpa-onnx"
    BREVICANTO_DEPS_DIR="${BREVICANTO_DEPS}")
else()
  message(WARNING "BREVICANTO_DEPS is not set: building without the speech and language engines")
  set(BREVICANTO_HAVE_ENGINES OFF)
endif()

# Warnings and sanitizers apply to our own targets only.
add_library(brevicanto_options INTERFACE)
target_compile_options(brevicanto_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_compile_definitions(brevicanto_options INTERFACE QT_NO_KEYWORDS QT_USE_QSTRINGBUILDER
  BREVICANTO_VERSION="${PROJECT_VERSION}")
# BREVICANTO_SANITIZE: ON/address (the test build), thread (scripts/tsan), or OFF.
if(BREVICANTO_SANITIZE STREQUAL "thread")
  target_compile_options(brevicanto_options INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(brevicanto_options INTERFACE -fsanitize=thread)
elseif(BREVICANTO_SANITIZE)
  target_compile_options(brevicanto_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(brevicanto_options INTERFACE -fsanitize=address,undefined)
endif()
