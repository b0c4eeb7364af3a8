# SPDX-License-Identifier: GPL-3.0-or-later
# A Windows build with Qt: every program, DLL and plugin of the build goes to <build>/bin, and
# beside them the DLLs they need from elsewhere, as an installed Ortolan has them: Qt's libraries
# and plugins, and the compiler's runtime (libstdc++, libgcc_s, libwinpthread). Windows looks for a
# program's DLLs in the program's folder first, and Qt for its plugins in folders beside it.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(ORTOLAN_WINDOWS_BIN ${CMAKE_BINARY_DIR}/bin)

get_filename_component(qt_prefix "${Qt6_DIR}/../../.." ABSOLUTE)
set(ORTOLAN_QT_DLLS Qt6Core Qt6Gui Qt6Widgets Qt6Network)
# The platforms: windows on a desktop, offscreen for the tests; TLS by the system (Schannel), and
# the certificate-only backend that Qt falls back to; the icon and picture formats; the native style.
set(ORTOLAN_QT_PLUGINS
    platforms/qwindows platforms/qoffscreen tls/qschannelbackend tls/qcertonlybackend
    imageformats/qico imageformats/qgif imageformats/qjpeg styles/qwindowsvistastyle)
set(ORTOLAN_RUNTIME_DLLS)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        message(FATAL_ERROR "The compiler's runtime DLL ${dll} was not found (${found})")
    endif()
    list(APPEND ORTOLAN_RUNTIME_DLLS ${found})
endforeach()

# Copied when the build tree is made (and again when one of them changes).
file(MAKE_DIRECTORY ${ORTOLAN_WINDOWS_BIN})
set(qt_dlls ${ORTOLAN_RUNTIME_DLLS})
foreach(name ${ORTOLAN_QT_DLLS} Qt6Test)
    list(APPEND qt_dlls ${qt_prefix}/bin/${name}.dll)
endforeach()
file(COPY ${qt_dlls} DESTINATION ${ORTOLAN_WINDOWS_BIN})
foreach(plugin ${ORTOLAN_QT_PLUGINS})
    get_filename_component(folder ${plugin} DIRECTORY)
    file(COPY ${qt_prefix}/plugins/${plugin}.dll DESTINATION ${ORTOLAN_WINDOWS_BIN}/${folder})
endforeach()

# What the installer takes from outside the build (scripts/windows-package): the test library stays out.
install(FILES ${ORTOLAN_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(name ${ORTOLAN_QT_DLLS})
    install(FILES ${qt_prefix}/bin/${name}.dll DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
foreach(plugin ${ORTOLAN_QT_PLUGINS})
    if(NOT plugin STREQUAL "platforms/qoffscreen")
        get_filename_component(folder ${plugin} DIRECTORY)
        install(FILES ${qt_prefix}/plugins/${plugin}.dll DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
    endif()
endforeach()
