# The Debian package: kivo-t-synth_<project version>_amd64.deb, made by `sh scripts/package`.
# Its run-time dependencies are read off the installed programs and bundles by dpkg-shlibdeps, so
# they follow whatever the code links.
set (CPACK_GENERATOR DEB)
set (CPACK_PACKAGE_NAME ${KIVO_PACKAGE_NAME})
set (CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set (CPACK_PACKAGE_VENDOR "Kivo")
set (CPACK_PACKAGE_CONTACT "Kivo maintainers <maintainers@kivo.example>")
set (CPACK_PACKAGE_DESCRIPTION_SUMMARY "generative synth instrument (VST3 and LV2) with a command-line tool")
set (CPACK_PACKAGE_DESCRIPTION
"Kivo t Synth searches for new synth patches by category and style, each with
a four-bar melody, a synthesised nine-voice drum kit and a groove. Every sound
is seeded from the user's own key and a counter, so it can be made again.
.
This package holds the VST3 and LV2 plug-ins and the kivo command-line tool,
which makes, varies, renders and exports sounds without a DAW and keeps a
library of every sound.")
set (CPACK_STRIP_FILES ON)
set (CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set (CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set (CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set (CPACK_DEBIAN_PACKAGE_SECTION sound)
set (CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set (CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://kivo.example")
set (CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set (CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set (CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The changelog every Debian package carries; a version without a Debian revision makes a native
# package, whose changelog is changelog.gz.
string (TIMESTAMP kivo_package_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file ("${CMAKE_SOURCE_DIR}/packaging/changelog.in"
                "${CMAKE_BINARY_DIR}/packaging/changelog" @ONLY)
add_custom_command (OUTPUT "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
    COMMAND gzip -9nkf "${CMAKE_BINARY_DIR}/packaging/changelog"
    DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog")
add_custom_target (kivo_debian_changelog ALL DEPENDS "${CMAKE_BINARY_DIR}/packaging/changelog.gz")
install (FILES "${CMAKE_BINARY_DIR}/packaging/changelog.gz"
         DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KIVO_PACKAGE_NAME} COMPONENT instrument)

include (CPack)
