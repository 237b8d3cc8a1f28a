# veloris_layer(<name> [deps...]): one static library per folder of the signing
# path, built from every .cpp in that folder. A folder without sources yet is an
# interface library so the layering can be declared before the code exists.
function(veloris_layer name)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    if(sources)
        add_library(veloris_${name} STATIC ${sources})
        target_include_directories(veloris_${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(veloris_${name} PUBLIC ${ARGN})
    else()
        add_library(veloris_${name} INTERFACE)
        target_include_directories(veloris_${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(veloris_${name} INTERFACE ${ARGN})
    endif()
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
