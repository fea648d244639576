# `cmake --install`: the public headers, the libraries, the tool with its command modules, a CMake
# package (find_package(Tessellix) gives Tessellix::host, ::codecparsers, ::plugin, ::heif,
# ::decode and ::encoder; ::app is the host-side library that ::heif and ::decode stand on), and
# tessellix.pc for the decode API with tessellix-encoder.pc for the encode API.
include(CMakePackageConfigHelpers)

set(TESSELLIX_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Tessellix)

# The plug-in-only build installs the plug-in with the two libraries it loads, and their headers.
if(TESSELLIX_PLUGIN_ONLY)
    install(TARGETS quillo_host tessellix_codecparsers tessellix
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    if(WIN32)
        # Windows finds a DLL's DLLs beside it: glog's goes with them.
        install(IMPORTED_RUNTIME_ARTIFACTS glog::glog RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
    foreach(folder Host Proc)
        install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessellix/${folder}
            FILES_MATCHING PATTERN "*.h")
    endforeach()
    return()
endif()

set_target_properties(quillo_host PROPERTIES EXPORT_NAME host)
set_target_properties(tessellix_codecparsers PROPERTIES EXPORT_NAME codecparsers)
set_target_properties(tessellix PROPERTIES EXPORT_NAME plugin)
set_target_properties(tessellix_app PROPERTIES EXPORT_NAME app)
set_target_properties(tessellix_heif PROPERTIES EXPORT_NAME heif)
set_target_properties(tessellix_decode PROPERTIES EXPORT_NAME decode)
set_target_properties(tessellix_encoder PROPERTIES EXPORT_NAME encoder)

# The encode API's library carries the encoder's code in itself: what it links privately is not
# the caller's to link, so it goes out with the decode API alone.
install(TARGETS quillo_host tessellix_codecparsers tessellix tessellix_app tessellix_heif tessellix_decode
    tessellix_encoder
    EXPORT TessellixTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The minimal FFmpeg's library, where the build uses one (cmake/MinimalFFmpeg.cmake).
if(TARGET tessellix_ffmpeg)
    install(TARGETS tessellix_ffmpeg LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(EXPORT TessellixTargets NAMESPACE Tessellix:: DESTINATION ${TESSELLIX_INSTALL_CMAKEDIR})

if(TARGET tessellix_tool)
    install(TARGETS tessellix_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(TARGETS tessellix_heif_commands tessellix_nal tessellix_encode LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tessellix)
    # The desktop's thumbnailer entry names the tool where it is installed, as the prefix given at
    # install time (a staged install included) places it.
    if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
        set(tessellix_thumbnailer_bin "${CMAKE_INSTALL_BINDIR}")
    else()
        set(tessellix_thumbnailer_bin "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}")
    endif()
    install(CODE "
        set(TESSELLIX_THUMBNAILER_TOOL \"${tessellix_thumbnailer_bin}/tessellix\")
        configure_file(\"${PROJECT_SOURCE_DIR}/cmake/tessellix.thumbnailer.in\"
            \"${PROJECT_BINARY_DIR}/thumbnailer/tessellix.thumbnailer\" @ONLY)")
    install(FILES ${PROJECT_BINARY_DIR}/thumbnailer/tessellix.thumbnailer
        DESTINATION ${CMAKE_INSTALL_DATADIR}/thumbnailers)
endif()

# Headers keep the source tree's layout, so that their own includes resolve below include/tessellix.
foreach(folder Host Proc App/Heif App/Metadata App/Api)
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/${folder}/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tessellix/${folder}
        FILES_MATCHING PATTERN "*.h")
endforeach()

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TessellixConfig.cmake.in
    ${PROJECT_BINARY_DIR}/TessellixConfig.cmake INSTALL_DESTINATION ${TESSELLIX_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TessellixConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TessellixConfig.cmake ${PROJECT_BINARY_DIR}/TessellixConfigVersion.cmake
    DESTINATION ${TESSELLIX_INSTALL_CMAKEDIR})

# The .pc file finds its prefix from its own folder, so a staged or moved install works as well.
file(RELATIVE_PATH TESSELLIX_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
foreach(pc tessellix tessellix-encoder)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/${pc}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()
