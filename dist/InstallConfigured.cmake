# Run by `cmake --install`: writes the files that name the installed programs by their full path, for the
# install prefix in force, under DESTDIR when it is set. Set by the caller: VELTRASK_DIST_DIR (this folder),
# VELTRASK_BINDIR_NAME and VELTRASK_DATADIR_NAME (the GNU install folders, relative to the prefix or
# absolute).

function(veltrask_full_path name out)
  if(IS_ABSOLUTE "${name}")
    set(${out} "${name}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${name}" PARENT_SCOPE)
  endif()
endfunction()

veltrask_full_path("${VELTRASK_BINDIR_NAME}" VELTRASK_BINDIR)
veltrask_full_path("${VELTRASK_DATADIR_NAME}" datadir)
veltrask_full_path("lib/systemd/system" unitdir)

foreach(item IN ITEMS "veltrask.desktop.in|${datadir}/applications/veltrask.desktop"
                      "systemd/veltrask@.service.in|${unitdir}/veltrask@.service"
                      "systemd/veltrask-web.service.in|${unitdir}/veltrask-web.service")
  if(NOT VELTRASK_WITH_WINDOWS AND item MATCHES "^veltrask.desktop")
    continue()  # no windowed tool, no desktop entry
  endif()
  string(REPLACE "|" ";" item "${item}")
  list(GET item 0 source)
  list(GET item 1 target)
  set(target "$ENV{DESTDIR}${target}")
  message(STATUS "Installing: ${target}")
  configure_file("${VELTRASK_DIST_DIR}/${source}" "${target}" @ONLY)
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
endforeach()
