# Installing and packaging: the helper, the clipboard and browser keepers it looks for beside itself, and the
# licence. `cpack -G DEB` (run by scripts/test.sh) makes the Debian package from the same rules.
include(GNUInstallDirs)
install(TARGETS MirvaneMacHelper mirvane-clipboard-keeper mirvane-browser-keeper RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/mirvane-helper RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirvane-helper)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Mirvane developers")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop automation helper for agents (JSON-RPC and MCP over stdio)")
set(CPACK_PACKAGE_DESCRIPTION
  "MirvaneMacHelper drives an X11 desktop for a language-model agent: input, accessibility, windows, captures, text recognition, recording and a Chromium-family browser.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The linked libraries are found by dpkg-shlibdeps; what the helper opens or runs at run time is
# named here: Tesseract and its English model (opened on the first recognition), ffmpeg (recording),
# the accessibility bus. Korean text and the browser are the user's choice.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libtesseract5, tesseract-ocr-eng")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ffmpeg, at-spi2-core")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "chromium, tesseract-ocr-kor")
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
