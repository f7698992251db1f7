# Installation and the Debian package (cpack -G DEB): the programs (engine
# for X, engine-wayland for Wayland), their manual pages, the licence as a Debian copyright file and a changelog made
# from the version. Debian wants the page and the changelog compressed with
# gzip -9n (no name or time stamp inside, so that builds are reproducible)
# and the binary stripped.

include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME nocturne-engine)
set(NOCTURNE_PACKAGE_CONTACT "Nocturne developers <dev@nocturne.invalid>")
set(NOCTURNE_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
set(NOCTURNE_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package)

# The copyright file in Debian's machine-readable format, from LICENSE: the
# licence's text without its copyright line, each line indented by one
# blank and empty lines written as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^Copyright \\(c\\) ([^\n]*)\n\n" "" licence_body "${licence}")
string(REGEX MATCH "^Copyright \\(c\\) ([^\n]*)" licence_holder "${licence}")
set(licence_holder ${CMAKE_MATCH_1})
string(REGEX REPLACE "\n$" "" licence_body "${licence_body}")
string(REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REPLACE "\n" "\n " licence_body "${licence_body}")
file(WRITE ${NOCTURNE_PACKAGE_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${NOCTURNE_PACKAGE_CONTACT}
Source: ${NOCTURNE_URL}

Files: *
Copyright: ${licence_holder}
License: Expat
 ${licence_body}
")

# The changelog's one entry: this version, on the release date.
execute_process(COMMAND date -u -R -d ${NOCTURNE_DATE}
                OUTPUT_VARIABLE NOCTURNE_RFC2822_DATE
                OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE date_failed)
if(date_failed)
  message(FATAL_ERROR "cannot read the release date ${NOCTURNE_DATE}")
endif()
file(WRITE ${NOCTURNE_PACKAGE_DIR}/changelog
"${CPACK_PACKAGE_NAME} (${NOCTURNE_VERSION}) unstable; urgency=medium

  * Release ${NOCTURNE_VERSION}.

 -- ${NOCTURNE_PACKAGE_CONTACT}  ${NOCTURNE_RFC2822_DATE}
")

set(gzipped)
foreach(pair "doc/engine.6|engine.6.gz" "doc/engine-wayland.6|engine-wayland.6.gz"
             "${NOCTURNE_PACKAGE_DIR}/changelog|changelog.gz")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 in)
  list(GET pair 1 out)
  get_filename_component(in ${in} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  add_custom_command(OUTPUT ${NOCTURNE_PACKAGE_DIR}/${out}
                     COMMAND sh -c "gzip -9n -c \"$0\" >\"$1\"" ${in}
                             ${NOCTURNE_PACKAGE_DIR}/${out}
                     DEPENDS ${in} VERBATIM)
  list(APPEND gzipped ${NOCTURNE_PACKAGE_DIR}/${out})
endforeach()
add_custom_target(package_files ALL DEPENDS ${gzipped})

install(TARGETS engine engine-wayland RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cpack, cmake --install --strip) also drops the
# compiler's notes, as Debian's own strip step does.
foreach(program engine engine-wayland)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endforeach()
install(FILES ${NOCTURNE_PACKAGE_DIR}/engine.6.gz
        ${NOCTURNE_PACKAGE_DIR}/engine-wayland.6.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${NOCTURNE_PACKAGE_DIR}/copyright ${NOCTURNE_PACKAGE_DIR}/changelog.gz
        DESTINATION ${NOCTURNE_DOC_DIR})
# engine-wayland -lock's PAM service. PAM reads /etc/pam.d whatever the
# prefix, and a lock whose service PAM cannot find never unlocks.
set(NOCTURNE_PAM_DIR /etc/pam.d CACHE PATH
    "Where PAM reads the engine-wayland service's file")
install(FILES host/wayland/engine-wayland.pam DESTINATION ${NOCTURNE_PAM_DIR}
        RENAME engine-wayland)
# A file under /etc is the administrator's: the package marks it so.
file(WRITE ${NOCTURNE_PACKAGE_DIR}/conffiles "${NOCTURNE_PAM_DIR}/engine-wayland\n")

# The package: the program, its page and its documents, with the shared
# libraries it needs declared as dependencies.
set(CPACK_PACKAGE_VERSION ${NOCTURNE_VERSION})
set(CPACK_PACKAGE_CONTACT ${NOCTURNE_PACKAGE_CONTACT})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Nocturne display mode: a running four-stroke piston engine in OpenGL")
set(CPACK_PACKAGE_DESCRIPTION
"engine draws a running four-stroke piston engine: a crankshaft with
flywheel and counterweights turns, pistons rise and fall on connecting
rods, and each cylinder flashes as it fires, in its engine's firing order.
It shows one of ten car engines, inline, flat and V layouts of 3 to 12
cylinders, named on the command line or picked at random; the model drifts
and tumbles, and the mouse wheel turns it.

It is one display mode of the Nocturne screensaver collection and draws in
a window of its own, on the root window or in a window that the
screen-blanking daemon hands it. Its manual page is engine(6): read it
with man 6 engine, as OpenSSL's engine page comes first otherwise.

engine-wayland draws the same on Wayland, without an X server: in a
window, as a desktop background or as a screensaver overlay on every
output of a compositor with wlr-layer-shell, or as the lock screen of a
compositor with ext-session-lock, behind a password that PAM checks. See
engine-wayland(6).")
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# x11-common holds the colour names engine-wayland reads without a server.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpam-runtime, libgl1-mesa-dri, fonts-dejavu-core | fonts-freefont-ttf, x11-common")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${NOCTURNE_PACKAGE_DIR}/conffiles)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
