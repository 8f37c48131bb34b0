# Checks of the module layers named in KELVRA_MODULE_DEPS_<module>.

# Every module a dependency may use is named by the module too: linking then adds nothing the
# module did not name.
function(kelvra_check_module_deps module)
  foreach(dep ${KELVRA_MODULE_DEPS_${module}})
    if(NOT dep IN_LIST KELVRA_MODULES)
      message(FATAL_ERROR "module ${module} names ${dep}, which is no module")
    endif()
    foreach(indirect ${KELVRA_MODULE_DEPS_${dep}})
      if(NOT indirect IN_LIST KELVRA_MODULE_DEPS_${module})
        message(FATAL_ERROR "module ${module} uses ${dep}, which uses ${indirect}: "
                            "name ${indirect} for ${module} too")
      endif()
    endforeach()
  endforeach()
endfunction()

# Every quoted include of a module header in `dir` names the module itself or one it names.
# Folders that are no module (a test's own support files) are not checked.
function(kelvra_check_includes module dir)
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.h ${dir}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"[a-z_]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" used "${line}")
      if(used IN_LIST KELVRA_MODULES AND NOT used STREQUAL module
         AND NOT used IN_LIST KELVRA_MODULE_DEPS_${module})
        message(FATAL_ERROR "${file} includes ${used}/, which module ${module} does not name "
                            "in KELVRA_MODULE_DEPS_${module}")
      endif()
    endforeach()
  endforeach()
endfunction()

# A program of the whole module library, every object included, and only the modules it names:
# its link fails when the module calls into a module it does not name.
function(kelvra_link_check module)
  set(main ${CMAKE_BINARY_DIR}/link_check_main.cpp)
  if(NOT EXISTS ${main})
    file(WRITE ${main} "int main() { return 0; }\n")
  endif()
  add_executable(kelvra_link_check_${module} ${main})
  target_link_libraries(kelvra_link_check_${module} PRIVATE
                        "$<LINK_LIBRARY:WHOLE_ARCHIVE,kelvra_${module}>")
endfunction()
