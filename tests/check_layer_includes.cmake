# cmake -DSOURCE_DIR=<repository> -P check_layer_includes.cmake
#
# Fails, naming each file, when src/ breaks a layer rule that no compiler flags catch:
# - an FFmpeg header is included outside src/platform/, directly or through a platform
#   header that includes one (FFmpeg types stay inside the platform);
# - a window folder includes a header of the application shell (src/app/), which sits
#   above every window;
# - a file of src/analysis/ names the store, or a function there keeps a buffer (below).
cmake_minimum_required(VERSION 3.25)
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cpp)
set(ffmpeg "#include[ \t]*[<\"](libavcodec|libavformat|libavutil|libavfilter|libavdevice|libswscale|libswresample|libpostproc)/")

# Platform headers that bring FFmpeg in, directly or through one another.
set(bringers)
set(changed TRUE)
while(changed)
  set(changed FALSE)
  foreach(f ${files})
    if(f MATCHES "^platform/.*\\.h$" AND NOT f IN_LIST bringers)
      file(READ ${SOURCE_DIR}/src/${f} text)
      set(brings FALSE)
      if(text MATCHES "${ffmpeg}")
        set(brings TRUE)
      endif()
      foreach(b ${bringers})
        if(text MATCHES "#include[ \t]*\"${b}\"")
          set(brings TRUE)
        endif()
      endforeach()
      if(brings)
        list(APPEND bringers ${f})
        set(changed TRUE)
      endif()
    endif()
  endforeach()
endwhile()

set(problems)
foreach(f ${files})
  if(f MATCHES "^platform/")
    continue()
  endif()
  file(READ ${SOURCE_DIR}/src/${f} text)
  if(text MATCHES "${ffmpeg}")
    list(APPEND problems "src/${f} includes an FFmpeg header: only src/platform/ may")
  endif()
  foreach(b ${bringers})
    if(text MATCHES "#include[ \t]*\"${b}\"")
      list(APPEND problems "src/${f} includes ${b}, which brings FFmpeg in: only src/platform/ may")
    endif()
  endforeach()
  if(f MATCHES "^(mainwindow|tracking|dottraces|bordertraces|playback)/" AND text MATCHES "#include[ \t]*\"app/")
    list(APPEND problems "src/${f} includes a header of src/app/: the windows sit below the application shell")
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " message)
  message(FATAL_ERROR "Layer rules broken:\n  ${message}")
endif()
list(LENGTH files count)
message(STATUS "Layer rules hold in ${count} files of src/")

# The analysis takes what it needs and returns results: the store (Init) is read and
# written by the adapters in the window folders, never by src/analysis/. And a search
# may run for two callers at once: no function of the analysis keeps a buffer of its own
# between calls (a `static` or `thread_local` that is not a constant), its scratch
# belongs to the run that passes it in.
file(GLOB_RECURSE analysis_files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/analysis/*.h
  ${SOURCE_DIR}/src/analysis/*.cpp)
set(analysis_problems)
foreach(f ${analysis_files})
  file(READ ${SOURCE_DIR}/src/${f} text)
  if(text MATCHES "(^|[^A-Za-z0-9_])Init([^A-Za-z0-9_]|$)")
    list(APPEND analysis_problems "src/${f} names the store (Init): only the adapters of the window folders may")
  endif()
  # An indented static is one inside a function or a class; constants may stay.
  string(REGEX MATCHALL "\n[ \t]+(static|thread_local)[ \t]+[A-Za-z_]+" locals "${text}")
  foreach(l ${locals})
    if(NOT l MATCHES "static[ \t]+(const|constexpr)$")
      string(STRIP "${l}" l)
      list(APPEND analysis_problems "src/${f} keeps a buffer in a function (${l} ...): pass a run's scratch instead")
    endif()
  endforeach()
endforeach()
if(analysis_problems)
  list(JOIN analysis_problems "\n  " analysis_message)
  message(FATAL_ERROR "Analysis rules broken:\n  ${analysis_message}")
endif()
list(LENGTH analysis_files analysis_count)
message(STATUS "Analysis rules hold in ${analysis_count} files of src/analysis/")
