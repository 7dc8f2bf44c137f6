# The layers of zcomp and what each may include. Run as a build step (cmake -DROOT=<source> -P this
# file): every #include "<folder>/..." of a file must name its own layer or one it may use.
#
# A layer is a folder; its files are the .cpp and .h files directly inside it.
set(layers
  common common/mpi common/images feedback
  compiler/geometry compiler/shaders compiler/mesh compiler/map compiler/models compiler/tree compiler/surfaces
  compiler
  vis light light/volume app)

set(common_uses common/mpi common/images)
set(common/mpi_uses)
set(common/images_uses common)
set(feedback_uses common common/images)
set(compiler/geometry_uses common)
set(compiler/shaders_uses compiler/geometry common common/images)
set(compiler/mesh_uses compiler/geometry common)
set(compiler/map_uses compiler/mesh compiler/shaders compiler/geometry feedback common common/images)
set(compiler/models_uses common)
set(compiler/tree_uses compiler/shaders compiler/geometry feedback common)
set(compiler/surfaces_uses compiler/tree compiler/map compiler/models compiler/mesh compiler/shaders compiler/geometry
    feedback common)
set(compiler_uses compiler/surfaces compiler/tree compiler/map compiler/models compiler/mesh compiler/shaders
    compiler/geometry feedback common common/images)
set(vis_uses feedback common)
set(light_uses light/volume compiler/mesh compiler/shaders compiler/geometry feedback common common/images)
set(light/volume_uses light compiler/mesh compiler/shaders compiler/geometry feedback common common/images)
set(app_uses compiler vis light feedback common)

set(failures 0)
foreach(layer ${layers})
  file(GLOB files ${ROOT}/${layer}/*.cpp ${ROOT}/${layer}/*.h)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]*)\".*" "\\1" header "${line}")
      get_filename_component(folder ${header} DIRECTORY)
      if(folder STREQUAL layer OR folder STREQUAL "")
        continue()
      endif()
      list(FIND ${layer}_uses ${folder} allowed)
      if(allowed EQUAL -1)
        file(RELATIVE_PATH name ${ROOT} ${file})
        message(SEND_ERROR "${name}: ${layer} may not include ${header}")
        math(EXPR failures "${failures} + 1")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures} include(s) cross the layers")
endif()
