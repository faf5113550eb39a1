# Finds libcsv (Debian: libcsv-dev), the RFC 4180 reader and writer in C
# behind the spreadsheet CSV. It installs neither a pkg-config file nor a
# CMake package, so it is found by its header and its library.
#
# Defines LibCsv::LibCsv and LibCsv_FOUND.

# A cross build names the folder of its own build of libcsv (bin/libcsv.dll,
# lib/libcsv.dll.a, include/csv.h) in LIBCSV_ROOT: scripts/windows builds
# it into its cache. That folder lies outside the cross toolchain's roots,
# so the search there is not re-rooted; the build machine's own libcsv is
# never taken.
if(CMAKE_CROSSCOMPILING)
    if(NOT LIBCSV_ROOT)
        message(FATAL_ERROR "A cross build needs LIBCSV_ROOT, the folder of a libcsv built for the target")
    endif()
    find_path(LIBCSV_INCLUDE_DIR NAMES csv.h PATHS ${LIBCSV_ROOT}/include
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    find_library(LIBCSV_LIBRARY NAMES csv PATHS ${LIBCSV_ROOT}/lib
                 NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
    find_file(LIBCSV_DLL NAMES libcsv.dll PATHS ${LIBCSV_ROOT}/bin
              NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
else()
    find_path(LIBCSV_INCLUDE_DIR NAMES csv.h)
    find_library(LIBCSV_LIBRARY NAMES csv)
endif()

# The parser options the reader relies on (CSV_STRICT_FINI, CSV_APPEND_NULL,
# CSV_EMPTY_IS_NULL) came with version 3.
if(LIBCSV_INCLUDE_DIR AND EXISTS "${LIBCSV_INCLUDE_DIR}/csv.h")
    file(STRINGS "${LIBCSV_INCLUDE_DIR}/csv.h" _libcsv_version
         REGEX "^#define CSV_(MAJOR|MINOR|RELEASE) [0-9]+")
    string(REGEX REPLACE ".*CSV_MAJOR ([0-9]+).*" "\\1" _major "${_libcsv_version}")
    string(REGEX REPLACE ".*CSV_MINOR ([0-9]+).*" "\\1" _minor "${_libcsv_version}")
    string(REGEX REPLACE ".*CSV_RELEASE ([0-9]+).*" "\\1" _release "${_libcsv_version}")
    set(LIBCSV_VERSION "${_major}.${_minor}.${_release}")
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(LibCsv
    REQUIRED_VARS LIBCSV_LIBRARY LIBCSV_INCLUDE_DIR
    VERSION_VAR LIBCSV_VERSION)

if(LibCsv_FOUND AND NOT TARGET LibCsv::LibCsv)
    if(LIBCSV_DLL)
        # Windows: the DLL that runs beside the program, linked through its
        # import library.
        add_library(LibCsv::LibCsv SHARED IMPORTED)
        set_target_properties(LibCsv::LibCsv PROPERTIES
            IMPORTED_LOCATION "${LIBCSV_DLL}"
            IMPORTED_IMPLIB "${LIBCSV_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${LIBCSV_INCLUDE_DIR}")
    else()
        add_library(LibCsv::LibCsv UNKNOWN IMPORTED)
        set_target_properties(LibCsv::LibCsv PROPERTIES
            IMPORTED_LOCATION "${LIBCSV_LIBRARY}"
            INTERFACE_INCLUDE_DIRECTORIES "${LIBCSV_INCLUDE_DIR}")
    endif()
endif()
mark_as_advanced(LIBCSV_INCLUDE_DIR LIBCSV_LIBRARY LIBCSV_DLL)
