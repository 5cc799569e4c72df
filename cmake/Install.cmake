# What `cmake --install` puts where, the manual pages, and the Debian
# package (`make package`: CPack's DEB generator).
include(GNUInstallDirs)

set(TAVRIN_DOCDIR ${CMAKE_INSTALL_DATADIR}/doc/tavrin)

install(TARGETS tavrin tavrin-store RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The cron and systemd examples name the installed program by its path,
# which is known only when installing (cmake --install --prefix, CPack).
install(CODE "
  set(TAVRIN_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  foreach(example tavrin.crontab tavrin.service)
    configure_file(\"${PROJECT_SOURCE_DIR}/packaging/examples/\${example}.in\"
                   \"${PROJECT_BINARY_DIR}/examples/\${example}\" @ONLY)
  endforeach()")
install(FILES demo/tavrin.def demo/groups.txt
              ${PROJECT_BINARY_DIR}/examples/tavrin.crontab
              ${PROJECT_BINARY_DIR}/examples/tavrin.service
              packaging/examples/tavrin.timer
        DESTINATION ${TAVRIN_DOCDIR}/examples)
install(DIRECTORY demo/postings demo/tests DESTINATION ${TAVRIN_DOCDIR}/examples)
# The README's links (docs/language.md, the pictures in docs/dialogs/) work
# in the installed copy too.
install(FILES README.md packaging/copyright DESTINATION ${TAVRIN_DOCDIR})
install(FILES docs/language.md DESTINATION ${TAVRIN_DOCDIR}/docs)
install(DIRECTORY docs/dialogs DESTINATION ${TAVRIN_DOCDIR}/docs FILES_MATCHING PATTERN "*.png")
install(FILES packaging/bash-completion/tavrin packaging/bash-completion/tavrin-store
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
# Where Debian's Vim looks (its runtimepath holds /usr/share/vim/vimfiles).
install(FILES ${TAVRIN_VIM_SYNTAX} DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/syntax)
install(FILES packaging/vim/ftdetect/tavrin.vim DESTINATION ${CMAKE_INSTALL_DATADIR}/vim/vimfiles/ftdetect)

# Manual pages: Markdown turned into troff by pandoc, compressed as Debian
# wants them (gzip -n: no time stamp, so the package builds the same twice).
option(TAVRIN_MAN "Build the manual pages (needs pandoc)" ON)
find_program(GZIP gzip REQUIRED)
if(TAVRIN_MAN)
  find_program(PANDOC pandoc)
  if(NOT PANDOC)
    message(FATAL_ERROR "pandoc is missing (scripts/install-deps.sh installs it), or configure with -DTAVRIN_MAN=OFF")
  endif()
  set(TAVRIN_MAN_DIR ${PROJECT_BINARY_DIR}/man)
  set(TAVRIN_MAN_PAGES)
  function(tavrin_man_page source name section)
    set(page ${TAVRIN_MAN_DIR}/${name}.${section})
    add_custom_command(
      OUTPUT ${page} ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${TAVRIN_MAN_DIR}
      COMMAND ${PANDOC} --standalone --from markdown-smart-tex_math_dollars --to man --shift-heading-level-by=-1
              -M title=${name} -M section=${section} -M "header=Tavrin Manual"
              -M "footer=Tavrin ${PROJECT_VERSION}" -o ${page} ${PROJECT_SOURCE_DIR}/${source}
      COMMAND ${GZIP} -9nf --keep ${page}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source}
      COMMENT "Manual page ${name}(${section})"
      VERBATIM)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    set(TAVRIN_MAN_PAGES ${TAVRIN_MAN_PAGES} ${page} ${page}.gz PARENT_SCOPE)
  endfunction()
  tavrin_man_page(docs/man/tavrin.1.md tavrin 1)
  tavrin_man_page(docs/man/tavrin-store.1.md tavrin-store 1)
  tavrin_man_page(docs/language.md tavrin.def 5)
  add_custom_target(man ALL DEPENDS ${TAVRIN_MAN_PAGES})
endif()

# Debian wants a changelog with every package.
set(TAVRIN_CHANGELOG ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(
  OUTPUT ${TAVRIN_CHANGELOG}
  COMMAND ${GZIP} -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${TAVRIN_CHANGELOG}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(changelog ALL DEPENDS ${TAVRIN_CHANGELOG})
install(FILES ${TAVRIN_CHANGELOG} DESTINATION ${TAVRIN_DOCDIR})
# The demo postings are Latin-1 on purpose: real postings are.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME tavrin)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tavrin developers")
set(CPACK_PACKAGE_CONTACT "Tavrin developers <tavrin@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "scripted post-processing of new Usenet postings in a news store")
# CPack puts the summary above this and indents every line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Tavrin runs a script in a small BASIC-like language once over every new
posting of every selected group of a local news store or an NNTP server.
The script tests headers and body with string, numeric and regular
expression conditions, rewrites headers, body and signature, decodes
quoted-printable and encoded words, repairs typical newsreader damage,
copies postings into other groups, replaces them, exports them to files
and counts findings. Simulation is the default. It runs by hand with Qt
dialogs or on the console, and unattended from cron or a systemd timer.")
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION news)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "man-db, bash-completion")
# A colour emoji font: UTF-8 postings with emoji show them, not boxes, in the dialogs.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xdg-utils, cups-client, fonts-noto-color-emoji")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
