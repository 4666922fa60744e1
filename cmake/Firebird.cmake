# The Firebird client library and the embedded engine, wherever the system keeps them; the
# embedded engine's folder inside the program folder, and the database file made from the
# schema script. A database file is opened by the engine in-process, in SuperClassic mode so
# that two processes can open the same file at once; a database named HOST[/PORT]:PATH goes to
# the Firebird server there through the Remote provider. A file name never reaches the
# network: the Remote provider takes only names with a host, and no Loopback provider is
# configured.
#
# Debian puts each major version's engine in /usr/lib/<arch>/firebird/<version>/ (3.0 in
# Debian 12; 4.0 and 5.0 in later releases), other builds in /opt/firebird. The newest found
# is taken; -DFIREBIRD_ROOT=<folder> chooses one.

find_path(FIREBIRD_INCLUDE_DIR ibase.h PATH_SUFFIXES firebird REQUIRED
  HINTS /opt/firebird/include)
find_library(FIREBIRD_CLIENT_LIBRARY NAMES fbclient libfbclient.so.2 REQUIRED
  HINTS /opt/firebird/lib)
if(NOT TARGET Firebird::fbclient)
  add_library(Firebird::fbclient UNKNOWN IMPORTED)
  set_target_properties(Firebird::fbclient PROPERTIES
    IMPORTED_LOCATION "${FIREBIRD_CLIENT_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${FIREBIRD_INCLUDE_DIR}")
endif()

find_program(ISQL_FB NAMES isql-fb isql REQUIRED
  HINTS /opt/firebird/bin)

# The engine's provider: Engine12 in Firebird 3, Engine13 in Firebird 4 and 5.
if(NOT FIREBIRD_ROOT)
  set(candidates)
  foreach(version 5.0 4.0 3.0)
    list(APPEND candidates
      "/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/firebird/${version}" "/usr/lib/firebird/${version}")
  endforeach()
  list(APPEND candidates /opt/firebird)
  foreach(dir IN LISTS candidates)
    if(EXISTS "${dir}/plugins/libEngine13.so" OR EXISTS "${dir}/plugins/libEngine12.so")
      set(FIREBIRD_ROOT "${dir}")
      break()
    endif()
  endforeach()
  if(NOT FIREBIRD_ROOT)
    message(FATAL_ERROR "No embedded Firebird engine (plugins/libEngine12.so or libEngine13.so) was found in: "
      "${candidates}. Install firebird3.0-server-core, or name the engine's folder with -DFIREBIRD_ROOT=...")
  endif()
  set(FIREBIRD_ROOT "${FIREBIRD_ROOT}" CACHE PATH "Folder of the embedded Firebird engine (holds plugins/)")
endif()
if(EXISTS "${FIREBIRD_ROOT}/plugins/libEngine13.so")
  set(FIREBIRD_ENGINE_PROVIDER Engine13)
elseif(EXISTS "${FIREBIRD_ROOT}/plugins/libEngine12.so")
  set(FIREBIRD_ENGINE_PROVIDER Engine12)
else()
  message(FATAL_ERROR "FIREBIRD_ROOT=${FIREBIRD_ROOT} holds no plugins/libEngine12.so or libEngine13.so.")
endif()
message(STATUS "Firebird: client ${FIREBIRD_CLIENT_LIBRARY}, engine ${FIREBIRD_ROOT} (${FIREBIRD_ENGINE_PROVIDER})")

# The engine folder: its configuration beside links to the system engine's files. The same
# folder, links and all, is what an installation puts into its program folder.
set(ARVEX_FB_DIR "${ARVEX_APP_DIR}/firebird")
set(ARVEX_FB_LINKED_ITEMS plugins intl lib UDF plugins.conf firebird.msg)
file(MAKE_DIRECTORY "${ARVEX_FB_DIR}")
file(WRITE "${ARVEX_FB_DIR}/firebird.conf"
  "# Embedded, in-process engine of the pH-meter program; HOST:PATH names reach a server.\n"
  "ServerMode = SuperClassic\n"
  "Providers = Remote, ${FIREBIRD_ENGINE_PROVIDER}\n"
  "# Room for a whole object's results between two commits.\n"
  "DefaultDbCachePages = 2048\n")
foreach(item IN LISTS ARVEX_FB_LINKED_ITEMS)
  if(EXISTS "${FIREBIRD_ROOT}/${item}")
    file(CREATE_LINK "${FIREBIRD_ROOT}/${item}" "${ARVEX_FB_DIR}/${item}" SYMBOLIC)
  endif()
endforeach()

# The pristine database made from the schema script; tests and benchmarks copy it, and every
# program folder carries it as ARVEXBASE-empty.fb, the start of each user's own database.
set(ARVEX_DB_TEMPLATE "${CMAKE_BINARY_DIR}/db/ARVEXBASE.fb")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/db")
add_custom_command(
  OUTPUT "${ARVEX_DB_TEMPLATE}"
  COMMAND ${CMAKE_COMMAND}
    -DISQL=${ISQL_FB} -DFBDIR=${ARVEX_FB_DIR}
    -DSCHEMA=${PROJECT_SOURCE_DIR}/db/schema.sql -DOUT=${ARVEX_DB_TEMPLATE}
    -P "${PROJECT_SOURCE_DIR}/cmake/make_database.cmake"
  DEPENDS "${PROJECT_SOURCE_DIR}/db/schema.sql" "${PROJECT_SOURCE_DIR}/cmake/make_database.cmake"
  COMMENT "Making ARVEXBASE.fb from db/schema.sql"
  VERBATIM)
# The program folder's database holds the user's measurements: it is put there when it is
# missing and never overwritten by a rebuild. The empty one beside it always follows the schema.
set(ARVEX_DB_FILE "${ARVEX_APP_DIR}/ARVEXBASE.fb")
set(ARVEX_DB_EMPTY "${ARVEX_APP_DIR}/ARVEXBASE-empty.fb")
add_custom_target(arvex_database ALL
  COMMAND ${CMAKE_COMMAND} -DFROM=${ARVEX_DB_TEMPLATE} -DTO=${ARVEX_DB_FILE}
    -P "${PROJECT_SOURCE_DIR}/cmake/install_database.cmake"
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ARVEX_DB_TEMPLATE} ${ARVEX_DB_EMPTY}
  DEPENDS "${ARVEX_DB_TEMPLATE}"
  VERBATIM)
