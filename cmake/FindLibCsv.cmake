# Finds libcsv (Debian: libcsv-dev), the RFC 4180 reader and writer in C
# behind the spreadsheet CSV. It installs neither a pkg-config file nor a
# CMake package, so it is found by its header and its library.
#
# Defines LibCsv::LibCsv and LibCsv_FOUND.

find_path(LIBCSV_INCLUDE_DIR NAMES csv.h)
find_library(LIBCSV_LIBRARY NAMES csv)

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
    add_library(LibCsv::LibCsv UNKNOWN IMPORTED)
    set_target_properties(LibCsv::LibCsv PROPERTIES
        IMPORTED_LOCATION "${LIBCSV_LIBRARY}"
        INTERFACE_INCLUDE_DIRECTORIES "${LIBCSV_INCLUDE_DIR}")
endif()
mark_as_advanced(LIBCSV_INCLUDE_DIR LIBCSV_LIBRARY)
