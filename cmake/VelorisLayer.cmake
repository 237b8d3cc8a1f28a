# veloris_layer(<name> [LAYERS <layer>...] [LIBS <library>...]): one static
# library veloris_<name> per folder of the signing path, built from every .cpp
# in that folder and its sub-folders. LAYERS names exactly the layers whose headers the folder
# includes; LIBS the third-party libraries it uses.
#
# Headers are reachable only along the declared layers: each layer's include
# folder holds nothing but a link named after the layer to its own source
# folder, so "pdf/document/rawPdf.h" resolves only in targets that link veloris_pdf
# (directly or through a layer that declares it). The declared table is kept
# in the global property VELORIS_LAYER_TABLE for the layering tests.
function(veloris_layer name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "LAYERS;LIBS")
    veloris_layer_include_folder(${name} include_folder)
    set(layer_targets)
    foreach(layer ${arg_LAYERS})
        list(APPEND layer_targets veloris_${layer})
    endforeach()

    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(sources)
        add_library(veloris_${name} STATIC ${sources})
        target_include_directories(veloris_${name} PUBLIC ${include_folder})
        target_link_libraries(veloris_${name} PUBLIC ${layer_targets} ${arg_LIBS})
    else()
        add_library(veloris_${name} INTERFACE)
        target_include_directories(veloris_${name} INTERFACE ${include_folder})
        target_link_libraries(veloris_${name} INTERFACE ${layer_targets} ${arg_LIBS})
    endif()
    veloris_declare_layers(${name} ${arg_LAYERS})
endfunction()

# veloris_declare_layers(<folder> <layer>...): enters a folder into the table
# of the layering check with the layers whose headers it may include. The
# layers declare themselves through veloris_layer; the front ends, which are
# no layer of their own, declare what they reach this way.
function(veloris_declare_layers name)
    list(JOIN ARGN "," declared)
    set_property(GLOBAL APPEND PROPERTY VELORIS_LAYER_TABLE "${name}:${declared}")
endfunction()

# The include folder of a layer: <build>/layer-include/<name>/<name> links
# to the layer's source folder.
function(veloris_layer_include_folder name out)
    set(folder ${CMAKE_BINARY_DIR}/layer-include/${name})
    file(MAKE_DIRECTORY ${folder})
    if(NOT IS_SYMLINK ${folder}/${name})
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${name} ${folder}/${name} SYMBOLIC)
    endif()
    set(${out} ${folder} PARENT_SCOPE)
endfunction()

# veloris_test_suite(<name> [libs...]): one GoogleTest program made of every
# .cpp in the calling folder, linked with the given libraries (default: the
# layer of the same name); every test is registered with ctest as <name>.*.
function(veloris_test_suite name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(NOT sources)
        return()
    endif()
    set(libs ${ARGN})
    if(NOT libs)
        set(libs veloris_${name})
    endif()
    set(target veloris_${name}_tests)
    add_executable(${target} ${sources})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_link_libraries(${target} PRIVATE ${libs} veloris_testsupport GTest::gtest GTest::gtest_main)
    target_compile_definitions(${target} PRIVATE
        VELORIS_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        VELORIS_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        TEST_PREFIX "${name}."
        PROPERTIES TIMEOUT 600)
endfunction()
