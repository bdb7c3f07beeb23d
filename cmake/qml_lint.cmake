# Runs qmllint over the QML module's screens (cmake -P; the ctest test
# `qmllint` calls it). Variables:
#   SOURCE_DIR    the repository's src/
#   BUILD_DIR     the build folder
#   METATYPES     the library's moc metatypes (JSON)
#   FOREIGN_TYPES the file with qmltyperegistrar's --foreign-types argument
#   REGISTRAR     qmltyperegistrar
#   QMLLINT       qmllint
#   QT_QML_DIR    Qt's own QML modules
#
# The C++ types of `import Qinghedu.State` are registered in code at start-up
# (qmlRegister* calls), so qmllint cannot see them on its own. This script
# reads those calls, marks the classes they name in a copy of the metatypes
# as QML elements or singletons of Qinghedu.State, and lets qmltyperegistrar
# describe that module for qmllint alone (in <build>/qmllint, never on the
# program's import path). qmllint then checks the screens' properties, signal
# handlers and types against the real classes.
cmake_minimum_required(VERSION 3.19)

set(out ${BUILD_DIR}/qmllint)
set(module_dir ${out}/Qinghedu/State)
file(MAKE_DIRECTORY ${module_dir})

# ---- the registrations: "<QML name>|<C++ class>|<kind>" ----
set(registrations)
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.cpp)
foreach(source IN LISTS sources)
  file(READ ${source} text)
  if(NOT text MATCHES "qmlRegister")
    continue()
  endif()
  # qmlRegisterType<Class>(...), qmlRegisterUncreatableType<Class>(...)
  string(REGEX MATCHALL "qmlRegister(Type|UncreatableType)<[A-Za-z_:]+>\\(\"Qinghedu\\.State\", 1, 0, \"[A-Za-z]+\""
         found "${text}")
  foreach(call IN LISTS found)
    string(REGEX MATCH "qmlRegister([A-Za-z]+)<([A-Za-z_:]+)>\\(\"Qinghedu\\.State\", 1, 0, \"([A-Za-z]+)\"" _ "${call}")
    if(CMAKE_MATCH_1 STREQUAL "Type")
      list(APPEND registrations "${CMAKE_MATCH_3}|${CMAKE_MATCH_2}|element")
    else()
      list(APPEND registrations "${CMAKE_MATCH_3}|${CMAKE_MATCH_2}|uncreatable")
    endif()
  endforeach()
  # qmlRegisterSingletonInstance(..., "Name", new Class(...) | &Class::instance() | variable)
  string(REGEX MATCHALL "qmlRegisterSingletonInstance\\(\"Qinghedu\\.State\", 1, 0, \"[A-Za-z]+\",[ \t\n]*[^,;)(]+"
         found "${text}")
  foreach(call IN LISTS found)
    string(REGEX MATCH "\"([A-Za-z]+)\",[ \t\n]*(.*)$" _ "${call}")
    set(name ${CMAKE_MATCH_1})
    set(argument ${CMAKE_MATCH_2})
    set(class)
    if(argument MATCHES "^new ([A-Za-z_:]+)")
      set(class ${CMAKE_MATCH_1})
    elseif(argument MATCHES "^&([A-Za-z_:]+)::instance")
      set(class ${CMAKE_MATCH_1})
    elseif(argument MATCHES "^&?([A-Za-z_]+)$")
      # a variable of the same file: `auto *x = new Class` or a parameter `Class &x` / `Class *x`
      set(variable ${CMAKE_MATCH_1})
      if(text MATCHES "auto \\*${variable} = new ([A-Za-z_:]+)")
        set(class ${CMAKE_MATCH_1})
      elseif(text MATCHES "([A-Za-z_:]+) [*&]${variable}[,)]")
        set(class ${CMAKE_MATCH_1})
      endif()
    endif()
    if(NOT class)
      message(FATAL_ERROR "qml_lint: cannot tell the class of the singleton ${name} in ${source}: ${argument}")
    endif()
    list(APPEND registrations "${name}|${class}|singleton")
  endforeach()
endforeach()
list(LENGTH registrations count)
if(count LESS 10)
  message(FATAL_ERROR "qml_lint: found only ${count} registrations of Qinghedu.State")
endif()

# ---- the metatypes, with the registered classes marked ----
file(READ ${METATYPES} json)
string(JSON files LENGTH "${json}")
math(EXPR last_file "${files} - 1")
set(marked)
foreach(i RANGE ${last_file})
  string(JSON classes ERROR_VARIABLE no_classes LENGTH "${json}" ${i} classes)
  if(no_classes OR classes EQUAL 0)
    continue()
  endif()
  math(EXPR last_class "${classes} - 1")
  foreach(j RANGE ${last_class})
    string(JSON qualified GET "${json}" ${i} classes ${j} qualifiedClassName)
    string(REGEX REPLACE "^.*::" "" bare "${qualified}")
    foreach(entry IN LISTS registrations)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 name)
      list(GET parts 1 class)
      list(GET parts 2 kind)
      string(REGEX REPLACE "^.*::" "" class_bare "${class}")
      if(NOT class_bare STREQUAL bare)
        continue()
      endif()
      set(infos "{\"name\": \"QML.Element\", \"value\": \"${name}\"}")
      if(kind STREQUAL "singleton")
        string(APPEND infos ", {\"name\": \"QML.Singleton\", \"value\": \"true\"}")
      elseif(kind STREQUAL "uncreatable")
        string(APPEND infos ", {\"name\": \"QML.Creatable\", \"value\": \"false\"}"
                            ", {\"name\": \"QML.UncreatableReason\", \"value\": \"registered in code\"}")
      endif()
      string(JSON old ERROR_VARIABLE no_infos GET "${json}" ${i} classes ${j} classInfos)
      if(no_infos)
        string(JSON json SET "${json}" ${i} classes ${j} classInfos "[${infos}]")
      else()
        string(REGEX REPLACE "^[ \t\n]*\\[" "[${infos}, " merged "${old}")
        string(JSON json SET "${json}" ${i} classes ${j} classInfos "${merged}")
      endif()
      list(APPEND marked ${name})
    endforeach()
  endforeach()
endforeach()
foreach(entry IN LISTS registrations)
  string(REGEX MATCH "^[A-Za-z]+" name "${entry}")
  if(NOT name IN_LIST marked)
    message(FATAL_ERROR "qml_lint: no metatypes for the registered ${entry} (a class without Q_OBJECT?)")
  endif()
endforeach()
file(WRITE ${out}/state_metatypes.json "${json}")

execute_process(
  COMMAND ${REGISTRAR} --generate-qmltypes=${module_dir}/state.qmltypes --import-name=Qinghedu.State
          --major-version=1 --minor-version=0 @${FOREIGN_TYPES} -o ${out}/state_registrations.cpp
          ${out}/state_metatypes.json
  RESULT_VARIABLE registrar_result)
if(NOT registrar_result EQUAL 0)
  message(FATAL_ERROR "qml_lint: qmltyperegistrar failed")
endif()
file(WRITE ${module_dir}/qmldir "module Qinghedu.State\ntypeinfo state.qmltypes\ndepends QtQuick\n")

# ---- qmllint ----
# What it reports as an error: unknown properties and types, bad signal
# handlers, aliases, required properties. Left as information: access to
# names from an outer scope (delegates read their model's roles and the
# page's ids that way), imports qmllint cannot follow, and an id given to a
# control's contentItem (the screens' way of reaching it). A line that
# qmllint 6.4 misreads carries `// qmllint disable <category>`: members
# reached through Loader.item, parent or Providers.watch() (typed only as
# their base class), Qt.callLater, DialogButtonBox's roles.
file(GLOB_RECURSE qml_files ${SOURCE_DIR}/screens/qml/*.qml)
execute_process(
  COMMAND ${QMLLINT} --bare -I ${BUILD_DIR}/qml -I ${out} -I ${QT_QML_DIR}
          --unqualified info --import info --unused-imports info --deferred-property-id info
          ${qml_files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE lint_result)
if(NOT lint_result EQUAL 0)
  message(FATAL_ERROR "qmllint found faults in the screens (above)")
endif()
