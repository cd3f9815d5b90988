# Installation: the program and its companion files together in <prefix>/lib/kelvora/ (the program
# finds them beside its own executable), <prefix>/bin/kelvora and kelvora-analyse as symbolic links
# to it, the desktop entry, the icon, the project file type and the AppStream metadata; CPack
# builds a .deb from the same install.
#
# Included after every folder, so that the targets exist.
set(kelvora_libdir lib/kelvora)

# The help pages beside the program in the build tree too, for "Help > Contents".
add_custom_target(kelvora_help ALL
                  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/help
                          ${CMAKE_BINARY_DIR}/bin/help
                  COMMENT "Copying the help pages beside the program")

set(installed)
foreach(target kelvora kelvora-analyse traceserver kelvora_platform)
  if(TARGET ${target})
    # Installed binaries find libkelvora_platform.so in their own folder, as they do in build/bin.
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
    list(APPEND installed ${target})
  endif()
endforeach()
install(TARGETS ${installed} RUNTIME DESTINATION ${kelvora_libdir}
        LIBRARY DESTINATION ${kelvora_libdir})
install(FILES ${CMAKE_BINARY_DIR}/bin/GUICoreRC.rcc ${CMAKE_BINARY_DIR}/bin/VideoPCRC.rcc
        DESTINATION ${kelvora_libdir})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/help DESTINATION ${kelvora_libdir})

# Relative links, so that the tree works under any prefix and inside the package.
set(links ${CMAKE_BINARY_DIR}/install-links)
file(MAKE_DIRECTORY ${links})
foreach(program kelvora kelvora-analyse)
  file(CREATE_LINK ../${kelvora_libdir}/${program} ${links}/${program} SYMBOLIC)
  install(FILES ${links}/${program} DESTINATION bin)
endforeach()

set(desktop ${CMAKE_SOURCE_DIR}/resources/analysis)
install(FILES ${desktop}/com.vornlab.Kelvora.desktop DESTINATION share/applications)
install(FILES ${desktop}/kelvora.svg DESTINATION share/icons/hicolor/scalable/apps)
install(FILES ${desktop}/com.vornlab.Kelvora.metainfo.xml DESTINATION share/metainfo)
install(FILES ${desktop}/kelvora-mime.xml DESTINATION share/mime/packages RENAME kelvora.xml)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Vornlab)
set(CPACK_PACKAGE_CONTACT "Vornlab <kelvora@vornlab.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Measure the frequency of a tremor from a video")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's dependencies from the shared libraries its programs link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, fonts-dejavu-core")
include(CPack)
if(TARGET kelvora)
  add_dependencies(kelvora kelvora_help)
endif()
