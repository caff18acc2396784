# Each library's include path holds its own headers and nothing else, so that a
# target reaches only the headers of the libraries it links. The headers keep
# their spelling from the source root ("filter/packed/packed_format.h"): they
# are linked, under that path, into a folder of the build that belongs to one
# target and one scope.
#
#   morvane_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <header>...)
#
# PUBLIC and INTERFACE headers are the library's interface; PRIVATE ones are
# seen by its own sources only. Headers are named relative to the calling
# CMakeLists.txt. One call per target and scope: the folder is made afresh, so
# a header moved away does not linger in it.
function(morvane_headers target scope)
    set(root ${CMAKE_BINARY_DIR}/include/${target}/${scope})
    get_property(taken GLOBAL PROPERTY MORVANE_HEADERS_${target}_${scope})
    if(taken)
        message(FATAL_ERROR "morvane_headers(${target} ${scope}) called twice")
    endif()
    set_property(GLOBAL PROPERTY MORVANE_HEADERS_${target}_${scope} TRUE)
    file(REMOVE_RECURSE ${root})
    foreach(header IN LISTS ARGN)
        set(source ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        if(NOT EXISTS ${source})
            message(FATAL_ERROR "morvane_headers(${target}): no header ${header}")
        endif()
        file(RELATIVE_PATH spelling ${CMAKE_SOURCE_DIR} ${source})
        get_filename_component(folder ${root}/${spelling} DIRECTORY)
        file(MAKE_DIRECTORY ${folder})
        file(CREATE_LINK ${source} ${root}/${spelling} SYMBOLIC)
    endforeach()
    target_include_directories(${target} ${scope} ${root})
endfunction()
