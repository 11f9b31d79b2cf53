# The Linux desktop backend and the system libraries it speaks to.
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xext xtst xrandr xres xcomposite xfixes xi)

add_library(platform_linux STATIC ${LINUX_SOURCES})
target_link_libraries(platform_linux PUBLIC helper_core PkgConfig::X11LIBS)

# Accessibility: AT-SPI 2 and the session bus where accessibility is switched on.
pkg_check_modules(ATSPILIBS REQUIRED IMPORTED_TARGET atspi-2 dbus-1 glib-2.0 gio-2.0 gobject-2.0)
target_link_libraries(platform_linux PUBLIC PkgConfig::ATSPILIBS)

# Batched requests for window listings, the RandR monitors, X-Resource pids and pointer events
# (without Xlib's read for events after every flush) through XCB.
pkg_check_modules(XCBLIBS REQUIRED IMPORTED_TARGET x11-xcb xcb xcb-randr xcb-res xcb-xtest)
target_link_libraries(platform_linux PUBLIC PkgConfig::XCBLIBS)
# The Chrome script bridge speaks HTTP and WebSocket to the browser's DevTools endpoint through
# Boost.Beast (header-only).
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
target_link_libraries(platform_linux PUBLIC Boost::headers Threads::Threads)
# Text recognition: Tesseract, opened at run time on the first recognition; only its headers are
# needed to build.
pkg_check_modules(TESSERACT REQUIRED tesseract)
target_include_directories(platform_linux PUBLIC ${TESSERACT_INCLUDE_DIRS})
target_link_libraries(platform_linux PUBLIC ${CMAKE_DL_LIBS})

# The Wayland backend (wlroots compositors): libwayland-client, xkbcommon for the keymap it types
# with, and the protocol code wayland-scanner makes at build time from the interface definitions
# kept in the backend's folder (Debian packages only xdg-output among them).
pkg_check_modules(WAYLANDLIBS REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
pkg_get_variable(WAYLAND_PROTOCOLS_DIR wayland-protocols pkgdatadir)
find_program(WAYLAND_SCANNER wayland-scanner REQUIRED)
set(WAYLAND_PROTOCOL_XMLS
  ${PROJECT_SOURCE_DIR}/src/platform/linux/wayland/protocols/wlr-screencopy-unstable-v1.xml
  ${PROJECT_SOURCE_DIR}/src/platform/linux/wayland/protocols/wlr-virtual-pointer-unstable-v1.xml
  ${PROJECT_SOURCE_DIR}/src/platform/linux/wayland/protocols/virtual-keyboard-unstable-v1.xml
  ${PROJECT_SOURCE_DIR}/src/platform/linux/wayland/protocols/wlr-foreign-toplevel-management-unstable-v1.xml
  ${PROJECT_SOURCE_DIR}/src/platform/linux/wayland/protocols/wlr-data-control-unstable-v1.xml
  ${WAYLAND_PROTOCOLS_DIR}/unstable/xdg-output/xdg-output-unstable-v1.xml)
set(WAYLAND_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated/wayland)
file(MAKE_DIRECTORY ${WAYLAND_GENERATED_DIR})
foreach(xml ${WAYLAND_PROTOCOL_XMLS})
  get_filename_component(name ${xml} NAME_WE)
  add_custom_command(
    OUTPUT ${WAYLAND_GENERATED_DIR}/${name}-client-protocol.h ${WAYLAND_GENERATED_DIR}/${name}-protocol.c
    COMMAND ${WAYLAND_SCANNER} client-header ${xml} ${WAYLAND_GENERATED_DIR}/${name}-client-protocol.h
    COMMAND ${WAYLAND_SCANNER} private-code ${xml} ${WAYLAND_GENERATED_DIR}/${name}-protocol.c
    DEPENDS ${xml} VERBATIM)
  target_sources(platform_linux PRIVATE ${WAYLAND_GENERATED_DIR}/${name}-client-protocol.h
    ${WAYLAND_GENERATED_DIR}/${name}-protocol.c)
endforeach()
target_include_directories(platform_linux PUBLIC ${WAYLAND_GENERATED_DIR})
target_link_libraries(platform_linux PUBLIC PkgConfig::WAYLANDLIBS)
