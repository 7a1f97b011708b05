# Installing zuk and zuk-run, and the Debian package.
#
#   PREFIX/bin/zuk-run                   the program people run
#   PREFIX/libexec/zuk/zuk               the extension, started by a host
#                                        (or zuk-run), not by people
#   PREFIX/share/man/man1/zuk.1, zuk-run.1
#   PREFIX/share/bash-completion/completions/zuk-run
#   PREFIX/share/zsh/{site-functions,vendor-completions}/_zuk-run
#   PREFIX/share/doc/zuk/                README, the manual (docs/, its links
#                                        kept), bench notes, example, workflow
include(GNUInstallDirs)

set(ZUK_LIBEXEC_DIR ${CMAKE_INSTALL_LIBEXECDIR}/zuk)
# zuk-run looks for zuk relative to itself first, so that a moved tree (and
# the package, installed under /usr) works, then in the configured prefix.
file(RELATIVE_PATH zuk_libexec_from_bin ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_LIBEXECDIR}/zuk)
target_compile_definitions(zukrun PRIVATE
  ZUK_LIBEXEC_FROM_BIN="${zuk_libexec_from_bin}"
  ZUK_INSTALL_LIBEXEC_DIR="${CMAKE_INSTALL_FULL_LIBEXECDIR}/zuk"
  ZUK_INSTALL_BIN_DIR="${CMAKE_INSTALL_FULL_BINDIR}")

# zuk-run(1) is made from `zuk-run --help`, so page and program never differ.
find_program(HELP2MAN help2man REQUIRED)
set(ZUK_RUN_MAN ${CMAKE_BINARY_DIR}/man/zuk-run.1)
add_custom_command(
  OUTPUT ${ZUK_RUN_MAN}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
  COMMAND ${HELP2MAN} --no-info --section=1
          --name=measure\ the\ spectral\ moments\ of\ recordings\ with\ zuk
          --include=${CMAKE_SOURCE_DIR}/docs/man/zuk-run.h2m
          --output=${ZUK_RUN_MAN} $<TARGET_FILE:zuk-run>
  DEPENDS zuk-run ${CMAKE_SOURCE_DIR}/docs/man/zuk-run.h2m
  COMMENT "Writing the zuk-run(1) manual page"
  VERBATIM)
add_custom_target(zuk_run_man ALL DEPENDS ${ZUK_RUN_MAN})

if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(zsh_default share/zsh/vendor-completions)  # Debian's place for packages
else()
  set(zsh_default share/zsh/site-functions)
endif()
set(ZUK_ZSH_COMPLETION_DIR ${zsh_default} CACHE STRING
    "Where the zsh completion of zuk-run is installed, under the prefix")

install(TARGETS zuk-run RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zuk RUNTIME DESTINATION ${ZUK_LIBEXEC_DIR})
install(FILES docs/man/zuk.1 ${ZUK_RUN_MAN} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completions/zuk-run.bash RENAME zuk-run
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES completions/_zuk-run DESTINATION ${ZUK_ZSH_COMPLETION_DIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The README links into docs/, so the folder keeps its name.
install(DIRECTORY docs DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md"
        PATTERN man EXCLUDE)
install(FILES bench/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/bench)  # where the docs link to it
install(FILES examples/fricatives.wav examples/fricatives.expected.txt
              examples/fricatives.TextGrid examples/fricatives.summary.csv
              examples/fricatives-plot.png examples/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES examples/workflow/Snakefile examples/workflow/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/workflow)

# cpack -G DEB (in the build folder): the dependencies come from
# dpkg-shlibdeps, which reads the libraries the binaries are linked with.
set(CPACK_PACKAGE_NAME zuk)
set(CPACK_PACKAGE_VENDOR "zuk")
set(CPACK_PACKAGE_CONTACT "zuk maintainers <zuk@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spectral moments of recordings, frame by frame")
set(CPACK_PACKAGE_DESCRIPTION
    "zuk measures the level and the first four spectral moments (centroid, standard
deviation, skewness, excess kurtosis) of every frame of a signal, on a kHz and
a Bark axis, with exactly fixed arithmetic. zuk-run measures recordings with it.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "bash-completion")
if(TARGET _zuk)
  # The Python module (python/) is in the package too; it imports numpy.
  string(APPEND CPACK_DEBIAN_PACKAGE_RECOMMENDS ", python3-numpy")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
