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
