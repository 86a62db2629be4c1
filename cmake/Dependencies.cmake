# Third-party libraries. The native build takes Debian's packages; the Windows build takes the
# static libraries that scripts/windows-deps.sh cross-builds, and only the folders of the
# header-only libraries from the host (never the host's whole include folder).

set(KT_HOST_INCLUDE_DIR /usr/include CACHE PATH "Folder holding the host's boost/ and nlohmann/ headers")

if(WIN32)
    set(KT_WINDEPS_PREFIX "" CACHE PATH "Prefix of the cross-built curl, libzip and PCRE2")
    if(NOT KT_WINDEPS_PREFIX OR NOT EXISTS "${KT_WINDEPS_PREFIX}/lib/libcurl.a")
        message(FATAL_ERROR "KT_WINDEPS_PREFIX must name the output of scripts/windows-deps.sh")
    endif()

    set(hostinc ${CMAKE_BINARY_DIR}/host-headers)
    file(MAKE_DIRECTORY ${hostinc})
    foreach(dir boost nlohmann CLI)
        if(EXISTS ${KT_HOST_INCLUDE_DIR}/${dir} AND NOT EXISTS ${hostinc}/${dir})
            file(CREATE_LINK ${KT_HOST_INCLUDE_DIR}/${dir} ${hostinc}/${dir} SYMBOLIC)
        endif()
    endforeach()

    add_library(kt_header_libs INTERFACE)
    target_include_directories(kt_header_libs SYSTEM INTERFACE ${hostinc})

    add_library(kt_pcre2 INTERFACE)
    target_include_directories(kt_pcre2 SYSTEM INTERFACE ${KT_WINDEPS_PREFIX}/include)
    target_compile_definitions(kt_pcre2 INTERFACE PCRE2_STATIC PCRE2_CODE_UNIT_WIDTH=8)
    target_link_libraries(kt_pcre2 INTERFACE ${KT_WINDEPS_PREFIX}/lib/libpcre2-8.a)

    find_library(KT_MINGW_ZLIB NAMES libz.a z REQUIRED)
    add_library(kt_zlib INTERFACE)
    target_link_libraries(kt_zlib INTERFACE ${KT_MINGW_ZLIB})

    add_library(kt_zip INTERFACE)
    target_include_directories(kt_zip SYSTEM INTERFACE ${KT_WINDEPS_PREFIX}/include)
    # zipconf.h of the static build defines ZIP_STATIC itself.
    target_link_libraries(kt_zip INTERFACE ${KT_WINDEPS_PREFIX}/lib/libzip.a kt_zlib bcrypt advapi32)

    # link-libs.txt names the libraries in link order; the three built ones and zlib are linked
    # by path above, the rest are Windows system libraries.
    file(STRINGS ${KT_WINDEPS_PREFIX}/link-libs.txt kt_curl_system_libs)
    list(REMOVE_ITEM kt_curl_system_libs curl zip pcre2-8 z)
    add_library(kt_curl INTERFACE)
    target_include_directories(kt_curl SYSTEM INTERFACE ${KT_WINDEPS_PREFIX}/include)
    target_compile_definitions(kt_curl INTERFACE CURL_STATICLIB)
    target_link_libraries(kt_curl INTERFACE ${KT_WINDEPS_PREFIX}/lib/libcurl.a kt_zlib ${kt_curl_system_libs})

    add_library(kt_crypto INTERFACE)
    target_link_libraries(kt_crypto INTERFACE bcrypt)

    set(KT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
else()
    find_package(PkgConfig REQUIRED)
    pkg_check_modules(KT_PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
    pkg_check_modules(KT_ZIP REQUIRED IMPORTED_TARGET libzip)
    find_package(CURL REQUIRED)
    find_package(OpenSSL REQUIRED)
    find_package(nlohmann_json 3.10 REQUIRED)
    find_package(Boost 1.81 REQUIRED)

    add_library(kt_header_libs INTERFACE)
    target_link_libraries(kt_header_libs INTERFACE nlohmann_json::nlohmann_json Boost::headers)

    add_library(kt_pcre2 INTERFACE)
    target_compile_definitions(kt_pcre2 INTERFACE PCRE2_CODE_UNIT_WIDTH=8)
    target_link_libraries(kt_pcre2 INTERFACE PkgConfig::KT_PCRE2)

    add_library(kt_zip INTERFACE)
    target_link_libraries(kt_zip INTERFACE PkgConfig::KT_ZIP)

    add_library(kt_curl INTERFACE)
    target_link_libraries(kt_curl INTERFACE CURL::libcurl)

    add_library(kt_crypto INTERFACE)
    target_link_libraries(kt_crypto INTERFACE OpenSSL::Crypto)

    set(KT_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
endif()

target_compile_definitions(kt_header_libs INTERFACE BOOST_URL_NO_LIB BOOST_ALL_NO_LIB JSON_USE_IMPLICIT_CONVERSIONS=0)
