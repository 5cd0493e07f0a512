# Where an installation puts the instrument: the bundles in the folders Linux hosts scan system-wide,
# the tool with its manual page and bash completion, and the Debian copyright file. scripts/package
# turns this into a .deb with CPack (cmake/Package.cmake).
include (GNUInstallDirs)

set (KIVO_PACKAGE_NAME kivo-t-synth)

# Hosts look in /usr/lib/vst3 and /usr/lib/lv2, not in the multiarch library folder.
install (DIRECTORY "${KIVO_VST3_BUNDLE}" DESTINATION lib/vst3 COMPONENT instrument)
install (DIRECTORY "${KIVO_LV2_BUNDLE}" DESTINATION lib/lv2 COMPONENT instrument)
install (TARGETS kivo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT instrument)

# The bundles are copied as folders, which install(TARGETS)'s stripping does not reach: a stripped
# installation (cmake --install --strip, as CPack's is) strips their libraries here, and drops the
# compiler's notes from all three binaries.
install (CODE "
    if (CMAKE_INSTALL_DO_STRIP)
        file (GLOB_RECURSE kivo_binaries
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/vst3/Kivo t Synth.vst3/*.so\"
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/lib/lv2/Kivo t Synth.lv2/*.so\"
              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kivo\")
        foreach (binary IN LISTS kivo_binaries)
            execute_process (COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                     --remove-section=.comment --remove-section=.note \"\${binary}\"
                             COMMAND_ERROR_IS_FATAL ANY)
        endforeach()
    endif()" COMPONENT instrument)

install (FILES "${CMAKE_SOURCE_DIR}/packaging/kivo.bash-completion"
         DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME kivo
         COMPONENT instrument)
install (FILES "${CMAKE_SOURCE_DIR}/packaging/copyright"
         DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${KIVO_PACKAGE_NAME} COMPONENT instrument)

# The manual page is the tool's own --help and --version, so it never falls behind the commands.
# help2man is in the setup profile that packaging uses; a build without it installs no page.
find_program (KIVO_HELP2MAN help2man)
if (KIVO_HELP2MAN)
    set (kivo_man_page "${CMAKE_BINARY_DIR}/man/kivo.1.gz")
    add_custom_command (OUTPUT "${kivo_man_page}"
        COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/man"
        COMMAND "${KIVO_HELP2MAN}" --no-info --no-discard-stderr --section 1
                --name "make, vary, render and export sounds of the Kivo t Synth"
                --output "${CMAKE_BINARY_DIR}/man/kivo.1" "$<TARGET_FILE:kivo>"
        # Debian's manual pages are compressed without a time stamp, so the package is reproducible.
        COMMAND gzip -9nf "${CMAKE_BINARY_DIR}/man/kivo.1"
        DEPENDS kivo
        COMMENT "Writing the kivo manual page")
    add_custom_target (kivo_man_page ALL DEPENDS "${kivo_man_page}")
    install (FILES "${kivo_man_page}" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT instrument)
endif()
