# Runs qmllint over the QML module's screens (cmake -P; the ctest test
# `qmllint` calls it). Variables:
#   SOURCE_DIR    the repository's src/
#   BUILD_DIR     the build folder
#   QMLLINT       qmllint
#   QT_QML_DIR    Qt's own QML modules
#
# The C++ types the screens use are declared for QML in
# src/app/startup/qml_types.h; the build describes them, with the screens'
# own components, in the module Qinghedu (<build>/qml/Qinghedu: its qmldir
# and qinghedu_lib.qmltypes). qmllint checks the screens' properties, signal
# handlers and types against the real classes.
cmake_minimum_required(VERSION 3.19)

if(NOT EXISTS ${BUILD_DIR}/qml/Qinghedu/qinghedu_lib.qmltypes)
  message(FATAL_ERROR "qml_lint: the module's type description is missing (build the library first)")
endif()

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
  COMMAND ${QMLLINT} --bare -I ${BUILD_DIR}/qml -I ${QT_QML_DIR}
          --unqualified info --import info --deferred-property-id info
          ${qml_files}
  WORKING_DIRECTORY ${SOURCE_DIR}
  RESULT_VARIABLE lint_result)
if(NOT lint_result EQUAL 0)
  message(FATAL_ERROR "qmllint found faults in the screens (above)")
endif()
