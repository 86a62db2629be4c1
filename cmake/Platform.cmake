# Compiler settings shared by every target of the project.
add_library(kt_options INTERFACE)
target_compile_options(kt_options INTERFACE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
target_include_directories(kt_options INTERFACE ${PROJECT_SOURCE_DIR})

if(KT_SANITIZE)
    target_compile_options(kt_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer
                                                -fno-sanitize-recover=undefined)
    target_link_options(kt_options INTERFACE -fsanitize=address,undefined)
endif()

if(KT_FUZZ)
    target_compile_options(kt_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                                                -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(kt_options INTERFACE -fsanitize=address,undefined)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
    # libstdc++ 12 offers std::expected only when __cpp_concepts is at least 202002L. Clang 16
    # implements what <expected> needs (conditionally trivial special members, P0848) but still
    # announces 201907L; older clang lacks P0848 and cannot build the project at all.
    target_compile_options(kt_options INTERFACE -D__cpp_concepts=202002L -Wno-macro-redefined)
endif()

if(WIN32)
    target_compile_definitions(kt_options INTERFACE UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                                                    _WIN32_WINNT=0x0A00)
    # Every Windows executable links the C and C++ runtimes statically, so it imports only
    # system DLLs.
    target_link_options(kt_options INTERFACE -static -static-libgcc -static-libstdc++
        # GCC bug 110572: with -std=c++23 and a static libstdc++, mingw g++ 12 defines
        # std::type_info::operator== in every object that compares type_info, and the link
        # fails with "multiple definition". The definitions are identical; keep the first.
        -Wl,--allow-multiple-definition)
endif()

# Adds a test that runs `target`; cross builds run it through CMAKE_CROSSCOMPILING_EMULATOR.
function(kt_add_test target)
    add_test(NAME ${target} COMMAND ${target} ${ARGN})
endfunction()
