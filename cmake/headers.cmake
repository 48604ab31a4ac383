# SPDX-License-Identifier: GPL-3.0-or-later
# tobermix_headers(TARGET [ROOT dir] [PUBLIC header ...] [PRIVATE header ...])
#
# Gives TARGET an include folder of its own in the build tree holding links to just its
# headers, each under its path from ROOT (default: the source tree's top), so that
# `#include "media/decode/decoder.h"` resolves for a target only when it links
# tobermix_media_decode. The source tree itself is on no include path: a header included from
# a layer that does not link its target fails to compile, which keeps the layers honest.
# PUBLIC headers are seen by the target and by everything that links it; PRIVATE ones by the
# target's own sources only.
function(tobermix_headers target)
    cmake_parse_arguments(H "" "ROOT" "PUBLIC;PRIVATE" ${ARGN})
    if(NOT H_ROOT)
        set(H_ROOT ${PROJECT_SOURCE_DIR})
    endif()
    file(RELATIVE_PATH folder ${H_ROOT} ${CMAKE_CURRENT_SOURCE_DIR})
    set(stage ${CMAKE_BINARY_DIR}/include/${target})
    # Links of headers no longer listed must not linger from an earlier configure.
    file(REMOVE_RECURSE ${stage})
    file(MAKE_DIRECTORY ${stage}/public)
    foreach(scope PUBLIC PRIVATE)
        string(TOLOWER ${scope} kind)
        foreach(header IN LISTS H_${scope})
            set(link ${stage}/${kind}/${folder}/${header})
            get_filename_component(dir ${link} DIRECTORY)
            file(MAKE_DIRECTORY ${dir})
            file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${link} SYMBOLIC)
        endforeach()
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${stage}/public)
    else()
        target_include_directories(${target} PUBLIC ${stage}/public)
        if(H_PRIVATE)
            target_include_directories(${target} PRIVATE ${stage}/private)
        endif()
    endif()
endfunction()
