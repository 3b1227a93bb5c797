# Installation (cmake --install build --prefix PREFIX) and the Debian package
# (cpack -G DEB). The programs go to PREFIX/bin, what ships with them to
# PREFIX/share/gleanwell, where they look for it relative to themselves.
include(GNUInstallDirs)

# The shipped-files folder as seen from the programs' folder.
file(RELATIVE_PATH GLW_DATA_FROM_BIN /${CMAKE_INSTALL_BINDIR} /${GLW_INSTALL_DATADIR})
set_source_files_properties(src/core/settings/Folders.cpp TARGET_DIRECTORY glw_core PROPERTIES
                            COMPILE_DEFINITIONS GLW_DATA_FROM_BIN="${GLW_DATA_FROM_BIN}")
set_source_files_properties(src/viewer/uMirelook.cpp TARGET_DIRECTORY mirelook_viewer PROPERTIES
                            COMPILE_DEFINITIONS GLW_DATA_FROM_BIN="${GLW_DATA_FROM_BIN}")

install(TARGETS gleanwell mirelook gleanwell-template-host RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The demo template lies beside its site, as in the build tree.
install(TARGETS us_demo_directory LIBRARY DESTINATION ${GLW_INSTALL_DATADIR})

set(glw_dist ${PROJECT_SOURCE_DIR}/dist)
install(FILES ${glw_dist}/app.gleanwell.Gleanwell.desktop ${glw_dist}/app.gleanwell.Mirelook.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES ${glw_dist}/icons/${size}/app.gleanwell.Gleanwell.png ${glw_dist}/icons/${size}/app.gleanwell.Mirelook.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${glw_dist}/icons/app.gleanwell.Gleanwell.svg ${glw_dist}/icons/app.gleanwell.Mirelook.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# Files that carry the version.
configure_file(${glw_dist}/app.gleanwell.Gleanwell.metainfo.xml
               ${CMAKE_BINARY_DIR}/dist/app.gleanwell.Gleanwell.metainfo.xml @ONLY)
configure_file(${glw_dist}/gleanwell.1 ${CMAKE_BINARY_DIR}/dist/gleanwell.1 @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/dist/app.gleanwell.Gleanwell.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_BINARY_DIR}/dist/gleanwell.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The Debian package: its dependencies are read from the programs' libraries.
set(CPACK_PACKAGE_NAME gleanwell)
set(CPACK_PACKAGE_VENDOR "Gleanwell")
set(CPACK_PACKAGE_CONTACT "Gleanwell <support@gleanwell.app>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Harvest records from web listing pages into a grid")
set(CPACK_PACKAGE_DESCRIPTION "Gleanwell harvests records from web listing pages through per-site extraction \
templates: browse to a listing in its own browser, load the template, press Capture, and it walks the \
result pages collecting every record into its grid, ready to save as CSV, spreadsheet or JSON Lines.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://www.gleanwell.app/")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
