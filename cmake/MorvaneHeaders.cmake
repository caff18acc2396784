# Each library's include path holds its own headers and nothing else, so that a
# target reaches only the headers of the libraries it links. Every library's
# headers reach its users this one way: they are linked, under the spelling
# the sources include them by, into a folder of the build that belongs to one
# target and one scope.
#
#   morvane_headers(<target> <PUBLIC|PRIVATE|INTERFACE> [BASE <folder>] <header>... [BASE <folder> <header>...])
#
# PUBLIC and INTERFACE headers are the library's interface; PRIVATE ones are
# seen by its own sources only. Headers are named relative to the calling
# CMakeLists.txt and keep their spelling from the source root
# ("filter/packed/packed_format.h"). After BASE <folder> (relative to the
# calling CMakeLists.txt) the headers that follow are named relative to that
# folder and spelled from it: the platform's headers are included as
# "platform/types.h" whichever platform provides them. One call per target and
# scope: the folder is made afresh, so a header moved away does not linger in it.
function(morvane_headers target scope)
    set(root ${CMAKE_BINARY_DIR}/include/${target}/${scope})
    get_property(taken GLOBAL PROPERTY MORVANE_HEADERS_${target}_${scope})
    if(taken)
        message(FATAL_ERROR "morvane_headers(${target} ${scope}) called twice")
    endif()
    set_property(GLOBAL PROPERTY MORVANE_HEADERS_${target}_${scope} TRUE)
    file(REMOVE_RECURSE ${root})
    set(base ${CMAKE_SOURCE_DIR})
    set(folder ${CMAKE_CURRENT_SOURCE_DIR})
    set(expect_base FALSE)
    foreach(argument IN LISTS ARGN)
        if(expect_base)
            get_filename_component(base ${CMAKE_CURRENT_SOURCE_DIR}/${argument} ABSOLUTE)
            set(folder ${base})
            set(expect_base FALSE)
            continue()
        elseif(argument STREQUAL "BASE")
            set(expect_base TRUE)
            continue()
        endif()
        set(source ${folder}/${argument})
        if(NOT EXISTS ${source})
            message(FATAL_ERROR "morvane_headers(${target}): no header ${argument}")
        endif()
        file(RELATIVE_PATH spelling ${base} ${source})
        get_filename_component(link_folder ${root}/${spelling} DIRECTORY)
        file(MAKE_DIRECTORY ${link_folder})
        file(CREATE_LINK ${source} ${root}/${spelling} SYMBOLIC)
    endforeach()
    if(expect_base)
        message(FATAL_ERROR "morvane_headers(${target}): BASE without a folder")
    endif()
    target_include_directories(${target} ${scope} ${root})
endfunction()
