# Run by `cmake --install`: writes the files that name the installed programs by their full path, for the
# install prefix in force, under DESTDIR when it is set. Set by the caller: VELTRASK_DIST_DIR (this folder),
# VELTRASK_BINDIR_NAME and VELTRASK_DATADIR_NAME (the GNU install folders, relative to the prefix or
# absolute), VELTRASK_UNITDIR_NAME (the units' folder, absolute, or empty for PREFIX/lib/systemd/system) and
# VELTRASK_CONFIGURED, a list of "SOURCE|FOLDER/NAME" with FOLDER one of UNITDIR and DATADIR.

function(veltrask_full_path name out)
  if(IS_ABSOLUTE "${name}")
    set(${out} "${name}" PARENT_SCOPE)
  else()
    set(${out} "${CMAKE_INSTALL_PREFIX}/${name}" PARENT_SCOPE)
  endif()
endfunction()

veltrask_full_path("${VELTRASK_BINDIR_NAME}" VELTRASK_BINDIR)
veltrask_full_path("${VELTRASK_DATADIR_NAME}" datadir)
if(VELTRASK_UNITDIR_NAME)
  veltrask_full_path("${VELTRASK_UNITDIR_NAME}" unitdir)
else()
  veltrask_full_path("lib/systemd/system" unitdir)
endif()

foreach(item IN LISTS VELTRASK_CONFIGURED)
  string(REPLACE "|" ";" item "${item}")
  list(GET item 0 source)
  list(GET item 1 target)
  string(REGEX REPLACE "^UNITDIR/" "${unitdir}/" target "${target}")
  string(REGEX REPLACE "^DATADIR/" "${datadir}/" target "${target}")
  set(target "$ENV{DESTDIR}${target}")
  message(STATUS "Installing: ${target}")
  configure_file("${VELTRASK_DIST_DIR}/${source}" "${target}" @ONLY)
  file(CHMOD "${target}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${target}")
endforeach()
