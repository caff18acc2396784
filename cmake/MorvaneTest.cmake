# GoogleTest for every build: Debian's libgtest-dev natively; for the cross
# builds (Win32, 32-bit ARM) the sources a googletest package ships, found on
# the build machine (MORVANE_GOOGLETEST_SOURCES names another copy) and built
# with the cross compiler.
if(CMAKE_CROSSCOMPILING)
    find_path(MORVANE_GOOGLETEST_SOURCES NAMES googletest/include/gtest/gtest.h
              PATH_SUFFIXES googletest PATHS /usr/src /usr/local/src NO_CMAKE_FIND_ROOT_PATH REQUIRED)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(${MORVANE_GOOGLETEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
    find_package(GTest REQUIRED)
endif()

# Win32 programs run under Wine, in a throwaway prefix inside the build folder,
# of the build's word size: Wine's 64-bit loader in a win64 prefix, its 32-bit
# one in a win32 prefix. (The ARM toolchain file names qemu-arm as its
# emulator itself.)
if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
        set(WINE_ARCH win64)
        set(wine_loader wine64)
    else()
        set(WINE_ARCH win32)
        set(wine_loader wine)
    endif()
    find_program(MORVANE_WINE NAMES ${wine_loader} PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
    find_program(MORVANE_WINESERVER NAMES wineserver PATHS /usr/lib/wine NO_DEFAULT_PATH REQUIRED)
    # morvane_wine_run(FILE PREFIX): the script FILE runs Win32 programs in
    # the Wine prefix PREFIX, with a Wine session of that prefix's own.
    function(morvane_wine_run file prefix)
        set(WINE_PREFIX ${prefix})
        configure_file(${CMAKE_SOURCE_DIR}/cmake/wine-run.in ${file} @ONLY
                       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endfunction()
    morvane_wine_run(${CMAKE_BINARY_DIR}/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_BINARY_DIR}/wine-run)
endif()

# The tests whose subject is threads: the ThreadSanitizer build (the tsan
# preset) builds this target and runs the tests labelled "threads".
add_custom_target(thread_tests)

# morvane_test(NAME SOURCES... [LIBS ...] [REGISTRY] [THREADS]): one test
# program, one ctest entry. REGISTRY marks a program that changes the filter's
# settings: under Wine all programs share one registry, so those never run side
# by side. THREADS puts it in the ThreadSanitizer build's set.
function(morvane_test name)
    cmake_parse_arguments(ARG "REGISTRY;THREADS" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest_main GTest::gtest)
    add_test(NAME ${name} COMMAND ${name})
    if(ARG_REGISTRY)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK filter_settings)
    endif()
    if(ARG_THREADS)
        set_tests_properties(${name} PROPERTIES LABELS threads)
        add_dependencies(thread_tests ${name})
    endif()
endfunction()
