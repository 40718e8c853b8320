# The two Debian packages, made by CPack from the install components of dist/CMakeLists.txt:
# veltrask-headless (component "headless") and veltrask (component "windows", which needs the first of the
# same version). scripts/package.sh configures a tree for them (prefix /usr, units in /lib/systemd/system)
# and runs CPack; dependencies come from dpkg-shlibdeps, binaries are stripped, the maintainer scripts are
# those of dist/debian/.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltrask)
set(CPACK_PACKAGE_VENDOR "Veltrask developers")
set(CPACK_PACKAGE_CONTACT "Veltrask developers <dev@veltrask.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Staged under DESTDIR with the real prefix, so that the files written at install time (the units, the
# desktop entry) name /usr/bin, never the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
if(VELTRASK_WINDOWS)
  set(CPACK_COMPONENTS_ALL headless windows)
else()
  set(CPACK_COMPONENTS_ALL headless)
endif()

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # NAME_VERSION_ARCH.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_HEADLESS_PACKAGE_NAME veltrask-headless)
# useradd makes the system user where systemd-sysusers is missing.
set(CPACK_DEBIAN_HEADLESS_PACKAGE_DEPENDS passwd)
set(CPACK_DEBIAN_HEADLESS_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst ${CMAKE_CURRENT_LIST_DIR}/debian/prerm
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm)
set(CPACK_COMPONENT_HEADLESS_DISPLAY_NAME "veltrask-headless")
set(CPACK_DEBIAN_HEADLESS_DESCRIPTION
    "administration of BF2142 game servers, without windows
Veltrask BF2142 logs in to a BF2142 game server's remote console, polls its
players and enforces the operator's vehicle policy: a player in a forbidden
vehicle or commander post is warned in the game chat and, if the operator
wants, kicked. It writes the statistics of every round, uploads them by FTP
and can be administered from afar.
.
This package holds the headless tool with its systemd units (one instance
per game server, veltrask@NAME, made by veltrask-headless --new-instance),
its health and metrics endpoint, the FTP helper, the reference web service
and a game-server simulator for rehearsals.")

set(CPACK_DEBIAN_WINDOWS_PACKAGE_NAME veltrask)
set(CPACK_DEBIAN_WINDOWS_PACKAGE_SECTION net)
set(CPACK_COMPONENT_WINDOWS_DEPENDS headless)
set(CPACK_DEBIAN_WINDOWS_DESCRIPTION
    "administration of BF2142 game servers, with windows
Veltrask BF2142 logs in to a BF2142 game server's remote console, polls its
players and enforces the operator's vehicle policy: a player in a forbidden
vehicle or commander post is warned in the game chat and, if the operator
wants, kicked.
.
This package holds the windowed tool: the server's state, the settings of
the policy, the enforcement journal and an advert pane of the web service.")

include(CPack)
