# cmake -DAPP_DIR=<folder holding chip/, job/ and window/> -P QxAppLayers.cmake
# Fails, naming each offending line, when a file of app/ includes a layer above its own: chip <- job <- window.
# program/ composes everything and sits above window.
if(NOT APP_DIR)
  message(FATAL_ERROR "QxAppLayers: APP_DIR is not set")
endif()

get_filename_component(APP_DIR "${APP_DIR}" ABSOLUTE)
set(layers chip job window program)
set(violations "")
foreach(index RANGE 0 2)
  list(GET layers ${index} layer)
  math(EXPR above "${index} + 1")
  list(SUBLIST layers ${above} -1 forbidden)
  list(JOIN forbidden "|" forbidden_alternatives)
  file(GLOB_RECURSE files ${APP_DIR}/${layer}/*.h ${APP_DIR}/${layer}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]app/(${forbidden_alternatives})/")
    foreach(line ${lines})
      file(RELATIVE_PATH name ${APP_DIR} ${file})
      string(STRIP "${line}" line)
      string(APPEND violations "\n  app/${name}: ${line}")
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "app/ includes against its order (chip <- job <- window <- program):${violations}")
endif()
