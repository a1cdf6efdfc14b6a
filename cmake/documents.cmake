# The files installed beside the program, made at build time: the manual page and the
# changelog compressed as Debian wants them, and the Debian copyright file made from
# LICENSE. `cmake --install` and the package install the same files.

find_program(ZEROBYTE_GZIP gzip REQUIRED)

# The changelog's latest entry is this version's: a new version needs its entry first.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/doc/changelog)
file(READ ${PROJECT_SOURCE_DIR}/doc/changelog zerobyte_changelog_top LIMIT 200)
string(REGEX MATCH "^[^\n]*" zerobyte_changelog_top "${zerobyte_changelog_top}")
if(NOT zerobyte_changelog_top MATCHES "^zerobyte \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "doc/changelog: the latest entry is not for zerobyte ${PROJECT_VERSION} "
                      "(it begins \"${zerobyte_changelog_top}\"); add one")
endif()
set(zerobyte_doc_dir ${CMAKE_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${zerobyte_doc_dir})

function(zerobyte_gzip source output)
  add_custom_command(
    OUTPUT ${zerobyte_doc_dir}/${output}
    COMMAND ${CMAKE_COMMAND} -DGZIP=${ZEROBYTE_GZIP} -DINPUT=${PROJECT_SOURCE_DIR}/${source}
            -DOUTPUT=${zerobyte_doc_dir}/${output} -P ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/gzip_file.cmake
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()
zerobyte_gzip(doc/zerobyte.1 zerobyte.1.gz)
zerobyte_gzip(doc/changelog changelog.gz)

add_custom_command(
  OUTPUT ${zerobyte_doc_dir}/copyright
  COMMAND ${CMAKE_COMMAND} -DLICENSE=${PROJECT_SOURCE_DIR}/LICENSE
          -DCONTACT=${ZEROBYTE_MAINTAINER} -DOUTPUT=${zerobyte_doc_dir}/copyright
          -P ${PROJECT_SOURCE_DIR}/cmake/debian_copyright.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/cmake/debian_copyright.cmake
  COMMENT "Making the Debian copyright file from LICENSE"
  VERBATIM)

add_custom_target(zerobyte_documents ALL
  DEPENDS ${zerobyte_doc_dir}/zerobyte.1.gz ${zerobyte_doc_dir}/changelog.gz
          ${zerobyte_doc_dir}/copyright)

install(FILES ${zerobyte_doc_dir}/zerobyte.1.gz DESTINATION share/man/man1)
install(FILES ${zerobyte_doc_dir}/changelog.gz ${zerobyte_doc_dir}/copyright
        DESTINATION share/doc/zerobyte)
